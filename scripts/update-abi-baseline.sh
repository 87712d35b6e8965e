#!/usr/bin/env bash
# Writes abi/libOMBase.abi from the built libOMBase.so. Run it only for a deliberate ABI
# change, and commit the new baseline together with the change:
#   bash scripts/update-abi-baseline.sh [BUILD_DIR]   (default build/gcc; a g++ build with
#                                                      debug information)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/abi-common.sh
build="${1:-build/gcc}"
lib="$(abi_built_library "$build")"
if [ -f "$abi_baseline" ]; then
    echo "Changes from the current baseline:"
    abidiff --stat "$abi_baseline" "$lib" || true
fi
mkdir -p "$(dirname "$abi_baseline")"
abidw "${abi_dw_options[@]}" --out-file "$abi_baseline" "$lib"
echo "Wrote $abi_baseline from $lib; commit it with the change."
