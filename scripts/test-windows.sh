#!/usr/bin/env bash
# The Windows build of OMBase: cross-builds the dependencies (cached, see
# scripts/build-windows-deps.sh), OMBase.dll with its import library and the test programs of
# the Windows build, runs the tests under Wine, installs the library into build/windows-dist,
# cross-builds examples/consumer against the installed package and runs it under Wine. Wine runs
# headless, in a prefix inside the build folder. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build/windows"
dist="$root/build/windows-dist"
consumer="$root/build/windows-consumer"

for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "windows: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

prefix="$(scripts/build-windows-deps.sh)"
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DOMBASE_WINDOWS_DEPS="$prefix")

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${toolchain[@]}" \
      -DOMBASE_WERROR=ON -DOMBASE_BUILD_TESTS=ON -DCMAKE_CROSSCOMPILING_EMULATOR=wine
nice cmake --build "$build" -j 2
rm -rf "$dist"
cmake --install "$build" --prefix "$dist" >/dev/null
test -f "$dist/bin/OMBase.dll" || { echo "windows: OMBase.dll is not installed" >&2; exit 1; }
test -f "$dist/lib/OMBase.dll.a" || { echo "windows: the import library is not installed" >&2; exit 1; }

cmake -S examples/consumer -B "$consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" \
      -DOMBase_DIR="$dist/lib/cmake/OMBase"
cmake --build "$consumer"
# A Windows program finds its DLLs in its own folder: the library and the runtime it shares.
cp "$dist"/bin/*.dll "$consumer/"

# No debugger dialog on a crash: a crash ends the program, which the script reports.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" \
       LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY TZ
stop_server() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}
trap stop_server EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w
fi

# The comparisons with peer programs and the published suites run in the Linux stage; here a
# test that cannot reach them reports its check as skipped.
unset OMBASE_REQUIRE_PEERS
# ctest's output goes to a file: Wine's background services inherit the output handles and
# outlive the programs, so a pipe would never reach its end.
status=0
(cd "$build" && ctest --timeout 300 --output-on-failure </dev/null >"$build/ctest.log" 2>&1) || status=$?
tr -d '\r' <"$build/ctest.log" | grep -E "Test +#|tests passed|tests failed|Failure|FAILED" || true
if [ "$status" -ne 0 ]; then
    tr -d '\r' <"$build/ctest.log" | tail -60
    echo "windows: tests failed under Wine" >&2
    exit 1
fi

log="$consumer/consumer.log"
status=0
timeout 120 wine "$consumer/consumer.exe" </dev/null >"$log" 2>&1 || status=$?
tr -d '\r' <"$log"
if [ "$status" -ne 0 ]; then
    echo "windows: the consumer failed under Wine (exit code $status)" >&2
    exit 1
fi
echo "windows: OMBase.dll built, installed and used by the consumer under Wine"
