#!/usr/bin/env bash
# Builds the filesystem's Windows platform files (files, mappings, searches, path operations,
# temporary files, the directory watcher) with the mingw-w64 toolchain and runs their checks
# under Wine, headless, in a Wine prefix inside the build folder. Exits non-zero on any failure.
# The cross-built Boost.Filesystem comes from scripts/build-windows-deps.sh (its cache prefix,
# or OMBASE_WINDOWS_DEPS).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${OMBASE_WINDOWS_FILESYSTEM_BUILD:-$root/build/windows-filesystem}"
deps="${OMBASE_WINDOWS_DEPS:-$HOME/.cache/ombase-windows/prefix}"

for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "windows filesystem: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done
if [ ! -f "$deps/lib/libboost_filesystem.a" ] && [ -x scripts/build-windows-deps.sh ]; then
    scripts/build-windows-deps.sh
fi

cmake -S tests/windows-filesystem -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DOMBASE_WINDOWS_DEPS="$deps" \
      -DOMBASE_WINDOWS_FILESYSTEM_WERROR=ON
cmake --build "$build"

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
       LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY
# This prefix's own server: started for the run and stopped at the end, also on failure.
stop_server() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}
trap stop_server EXIT
wineboot -i </dev/null >/dev/null 2>&1 || true
wineserver -w

# Wine's background services inherit the output handles and outlive the run, so the output
# goes to a file rather than a pipe that would never reach its end.
log="$build/WindowsFilesystemCheck.log"
status=0
timeout 300 wine "$build/WindowsFilesystemCheck.exe" </dev/null >"$log" 2>&1 || status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
    echo "windows filesystem: the checks failed under Wine (exit code $status)" >&2
    exit 1
fi
