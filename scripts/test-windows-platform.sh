#!/usr/bin/env bash
# Builds the Windows platform services (threads, events, timers, locks, processes, time,
# locale, user name) with the mingw-w64 toolchain and runs their checks under Wine, headless,
# in a Wine prefix inside the build folder. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build/windows-platform"

for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "windows platform: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

cmake -S tests/windows-platform -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DOMBASE_WINDOWS_PLATFORM_WERROR=ON
cmake --build "$build"

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
       LANG=C.UTF-8 LC_ALL=C.UTF-8
# The C library on Windows reads TZ in its own form; a host value (America/New_York) would
# give it a made-up zone, so the prefix's own time zone (taken from the host) is used.
unset DISPLAY TZ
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
log="$build/WindowsPlatformCheck.log"
status=0
timeout 300 wine "$build/WindowsPlatformCheck.exe" </dev/null >"$log" 2>&1 || status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
    echo "windows platform: the checks failed under Wine (exit code $status)" >&2
    exit 1
fi
