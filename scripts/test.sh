#!/usr/bin/env bash
# The project's test command: installs what is missing, then builds and tests
#   1. with g++ (all tests), then the packaging checks (symbols, ABI, pkg-config, Debian packages),
#   2. with clang under AddressSanitizer + UndefinedBehaviorSanitizer (all tests, fuzz smoke runs),
#   3. with clang under ThreadSanitizer (the tests labelled "tsan"),
#   4. the Windows setup tool under Wine (when present),
#   5. examples/consumer and the omtool tests against an installed copy,
#   6. the Windows build: its dependencies, platform checks, OMBase.dll, its tests and the
#      consumer, cross-built with mingw-w64 and run under Wine.
# Every build treats compiler warnings as errors, and the C++ files must be clang-formatted.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

bash scripts/install-deps.sh

# The dependency script installs every peer the tests compare against (libsndfile, sox, xmllint,
# OpenSSL, ...), so a peer check that cannot run here is a fault of the set-up: it fails the run
# instead of being skipped (tests/PeerCheck.h).
export OMBASE_REQUIRE_PEERS=1

echo "== formatting (clang-format --dry-run --Werror)"
mapfile -d '' format_files < <(git ls-files -z -- \
    'source/*.cpp' 'source/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp' 'tools/*.h' 'examples/*.cpp' 'examples/*.h')
clang-format --dry-run --Werror "${format_files[@]}"

echo "== [1/6] g++ build and tests"
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
      -DOMBASE_BUILD_BENCH=ON -DOMBASE_WERROR=ON -DOMBASE_BUILD_DOCS=ON -DOMBASE_DOCS_WERROR=ON -DOMBASE_BUILD_MANPAGE=ON
cmake --build build/gcc -j "$jobs"
(cd build/gcc && ctest --output-on-failure -j "$jobs")
# The exported symbols and the ABI against its baseline, consumers against an installed tree
# and against the Debian packages (installed with apt-get and removed again), lintian.
bash scripts/test-packaging.sh build/gcc

echo "== [2/6] clang build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DOMBASE_SANITIZE=address,undefined -DOMBASE_BUILD_FUZZ=ON -DOMBASE_BUILD_BENCH=ON -DOMBASE_WERROR=ON \
      -DOMBASE_BUILD_DOCS=OFF -DOMBASE_BUILD_MANPAGE=OFF
cmake --build build/asan -j "$jobs"
# The tests labelled "large" (files past 4 GiB, generated and compared frame by frame) run in the
# g++ stage only: under the sanitizers they take many minutes and find nothing the small ones miss.
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -LE large)
bash scripts/fuzz-smoke.sh build/asan "${OMBASE_FUZZ_SECONDS:-20}"

echo "== [3/6] clang build with ThreadSanitizer (threaded tests)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_COMPILER=clang -DOMBASE_SANITIZE=thread -DOMBASE_TEST_ONLY=tsan -DOMBASE_WERROR=ON \
      -DOMBASE_BUILD_DOCS=OFF -DOMBASE_BUILD_MANPAGE=OFF
cmake --build build/tsan -j "$jobs"
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -j "$jobs" --no-tests=ignore)

echo "== [4/6] setup tool"
if [ -x scripts/test-setup-tool.sh ] || [ -f scripts/test-setup-tool.sh ]; then
    bash scripts/test-setup-tool.sh
else
    echo "no setup tool yet"
fi

echo "== [5/6] examples/consumer and omtool against an installed copy"
rm -rf build/dist-test
cmake --install build/gcc --prefix "$root/build/dist-test"
# Every installed header compiles on its own, with only the installed tree on the include path.
for h in "$root"/build/dist-test/include/OMBase/*.h; do
    printf '#include <OMBase/%s>\n' "$(basename "$h")" |
        g++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -x c++ -I"$root/build/dist-test/include" \
            -I"$root/build/dist-test/include/OMBase" - || { echo "installed header does not compile alone: $h"; exit 1; }
done
cmake -S examples/consumer -B build/consumer -G Ninja -DCMAKE_PREFIX_PATH="$root/build/dist-test" \
      -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror"
cmake --build build/consumer
LD_LIBRARY_PATH="$root/build/dist-test/lib" ./build/consumer/consumer
# The command-line tests again, now running the installed program (it finds the installed
# library through its run path).
OMTOOL="$root/build/dist-test/bin/omtool" ./build/gcc/tests/OmtoolTest

echo "== [6/6] Windows build under Wine"
bash scripts/test-windows-deps.sh
bash scripts/test-windows.sh

echo "All test stages passed."
