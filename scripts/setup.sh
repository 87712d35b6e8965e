#!/usr/bin/env bash
# Sets everything up and runs the main job: installs dependencies, builds and installs OMBase
# and omtool into ./dist, builds and runs examples/consumer against that installed copy, then
# runs `omtool demo`, which makes demo files, analyses them and draws the pictures into
# ./demo (or the folder given as the first argument).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
demo="${1:-$root/demo}"

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBASE_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
cmake --install build/release --prefix "$root/dist"
cmake -S examples/consumer -B build/consumer-dist -G Ninja -DCMAKE_PREFIX_PATH="$root/dist"
cmake --build build/consumer-dist
LD_LIBRARY_PATH="$root/dist/lib" ./build/consumer-dist/consumer

echo
"$root/dist/bin/omtool" demo "$demo"
echo
echo "The pictures are $demo/demo-spectrum.svg and $demo/demo-onsets.svg."
