#!/usr/bin/env bash
# Builds the Windows dependencies (cached, scripts/build-windows-deps.sh), cross-builds the
# program in tests/windows-deps that uses each of them, and runs it under Wine. Exits non-zero
# on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build/windows-deps"

for tool in wine wineserver wineboot; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "windows deps: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

prefix="$(scripts/build-windows-deps.sh)"

cmake -S tests/windows-deps -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DOMBASE_WINDOWS_DEPS="$prefix"
nice cmake --build "$build" -j 2

# Wine headless, in a prefix of its own inside the build folder (created on the first run and
# kept for the next ones).
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
       LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY
stop_wine() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
trap stop_wine EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w
fi

# Wine's background services inherit the output handles and outlive the program, so the output
# goes to a file rather than a pipe that would never reach its end.
output="$build/WindowsDepsTest.log"
status=0
wine "$build/WindowsDepsTest.exe" --gtest_color=no </dev/null >"$output" 2>&1 || status=$?
tr -d '\r' <"$output"
if [ "$status" -ne 0 ]; then
    echo "windows deps: WindowsDepsTest.exe failed under Wine (exit code $status)" >&2
    exit 1
fi
