# Shared by scripts/check-abi.sh and scripts/update-abi-baseline.sh (sourced, not run).
# The ABI is read from the debug information of a g++ build with debug information
# (RelWithDebInfo or Debug); a clang build describes the same ABI in different DWARF.
abi_baseline="abi/libOMBase.abi"

# The real file behind libOMBase.so in the build folder $1.
abi_built_library() {
    local lib
    lib="$(readlink -f "$1/source/OMBase/libOMBase.so" 2>/dev/null || true)"
    if [ -z "$lib" ] || [ ! -f "$lib" ]; then
        echo "no libOMBase.so in $1 (build the OMBase target first)" >&2
        return 1
    fi
    if ! readelf -S "$lib" | grep -q '\.debug_info'; then
        echo "$lib has no debug information: build with -DCMAKE_BUILD_TYPE=RelWithDebInfo or Debug" >&2
        return 1
    fi
    echo "$lib"
}

# Options that keep the baseline free of build paths, so it is the same from any checkout.
abi_dw_options=(--no-corpus-path --no-comp-dir-path --short-locs --no-elf-needed --drop-undefined-syms --type-id-style hash)
