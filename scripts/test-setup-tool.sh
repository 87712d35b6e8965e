#!/usr/bin/env bash
# Builds the Windows setup tool and its stand-in installer with the mingw-w64 toolchain,
# then runs the tool under Wine through the scenario table. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build/setup-tool"

for tool in x86_64-w64-mingw32-g++ wine wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "setup tool: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

cmake -S tools/OmVorleInstall -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DOMVORLEINSTALL_BUILD_TEST_HELPER=ON \
      -DOMVORLEINSTALL_WERROR=ON
cmake --build "$build"

/usr/bin/python3 tests/OmVorleInstall/wine/RunScenarios.py \
    --tool "$build/OmVorleInstall.exe" --installer "$build/OmVorleInstallTestInstaller.exe"
