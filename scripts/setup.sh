#!/usr/bin/env bash
# Sets everything up and runs the main job: installs dependencies, builds and installs
# OMBase into ./dist, then builds and runs examples/consumer against that installed copy.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBASE_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
cmake --install build/release --prefix "$root/dist"
cmake -S examples/consumer -B build/consumer-dist -G Ninja -DCMAKE_PREFIX_PATH="$root/dist"
cmake --build build/consumer-dist
LD_LIBRARY_PATH="$root/dist/lib" ./build/consumer-dist/consumer
