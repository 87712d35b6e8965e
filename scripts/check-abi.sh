#!/usr/bin/env bash
# Compares the ABI of the built libOMBase.so with the baseline in abi/libOMBase.abi and fails
# when an exported function or variable was removed or changed (its signature, or a type it
# reaches), or when the SONAME changed. Added symbols are allowed; they are reported so that
# the baseline can be refreshed. A deliberate change is made by updating the baseline in the
# same commit: bash scripts/update-abi-baseline.sh BUILD_DIR
#   usage: bash scripts/check-abi.sh [BUILD_DIR]   (default build/gcc)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/abi-common.sh
build="${1:-build/gcc}"
lib="$(abi_built_library "$build")"

if [ ! -f "$abi_baseline" ]; then
    echo "no ABI baseline $abi_baseline: create it with scripts/update-abi-baseline.sh" >&2
    exit 1
fi

status=0
abidiff --no-added-syms "$abi_baseline" "$lib" > "$build/abidiff.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    cat "$build/abidiff.txt"
    if [ $((status & 3)) -ne 0 ]; then
        echo "abidiff could not compare $lib with $abi_baseline (status $status)" >&2
    else
        echo "The exported ABI of libOMBase changed (abidiff status $status): see above." >&2
        echo "If the change is deliberate, run scripts/update-abi-baseline.sh $build and commit" >&2
        echo "abi/libOMBase.abi with the change (and raise the major version when symbols go away)." >&2
    fi
    exit 1
fi

# Additions do not break callers but leave the baseline behind: show the summary.
echo "ABI check passed: no exported symbol of $abi_baseline was removed or changed."
abidiff --stat "$abi_baseline" "$lib" || true
