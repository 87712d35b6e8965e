#!/usr/bin/env bash
# Packaging stage of the test command, run on a g++ build folder (default build/gcc):
#   1. the exported-symbol test and the ABI check against abi/libOMBase.abi;
#   2. examples/consumer (CMake) and examples/pkgconfig-consumer (pkg-config) built and run
#      against an installed tree (cmake --install --prefix);
#   3. the Debian packages made by cpack, checked by lintian (errors fail, warnings listed; a
#      program without a manual page fails), installed with apt-get, both consumers built and
#      run against them, `man omtool` and the API reference checked, then removed.
# It installs packages on the machine (as root, or through sudo) and removes them again.
#   usage: bash scripts/test-packaging.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${1:-build/gcc}"
build="$(cd "$build" && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
work="$build/packaging-test"
rm -rf "$work"
mkdir -p "$work"

# The Debian packages install under /usr with the multiarch library folder; the CMake and
# pkg-config files are relocatable, so the same build also serves --prefix installs. The build
# folder gets its own install settings back when this script ends.
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
build_docs="$(cache_value OMBASE_BUILD_DOCS)"
old_prefix="$(cache_value CMAKE_INSTALL_PREFIX)"
old_libdir="$(cache_value CMAKE_INSTALL_LIBDIR)"
installed=()
cleanup() {
    if [ "${#installed[@]}" -gt 0 ]; then
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge "${installed[@]}" > "$work/remove.log" 2>&1 ||
            cat "$work/remove.log"
        installed=()
    fi
    cmake -S "$root" -B "$build" -DCMAKE_INSTALL_PREFIX="$old_prefix" -DCMAKE_INSTALL_LIBDIR="$old_libdir" \
        > "$work/configure-restore.log" || cat "$work/configure-restore.log"
}
trap cleanup EXIT
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" > "$work/configure.log"
# Only what the packages install needs building here (the test command has built the rest).
targets=(OMBase)
if cmake --build "$build" --target help | grep -q '^omtool:'; then
    targets+=(omtool)
fi
for target in omtool-manpage docs; do
    if cmake --build "$build" --target help | grep -q "^$target:"; then
        targets+=("$target")
    fi
done
cmake --build "$build" --target "${targets[@]}"

echo "== exported symbols and ABI"
(cd "$build" && ctest -R '^ExportedSymbols' --no-tests=error --output-on-failure)
bash scripts/check-abi.sh "$build"

# Builds and runs both consumers. $1 names the run; $2 is an install prefix, or empty for the
# system (the Debian packages).
run_consumers() {
    local name="$1" prefix="$2" out="$work/$1"
    mkdir -p "$out"
    local cmake_args=() pc_path="" ld_path=""
    if [ -n "$prefix" ]; then
        cmake_args=(-DCMAKE_PREFIX_PATH="$prefix")
        pc_path="$prefix/lib/$multiarch/pkgconfig"
        ld_path="$prefix/lib/$multiarch"
    fi
    echo "-- examples/consumer (CMake) against $name"
    cmake -S examples/consumer -B "$out/cmake" -G Ninja "${cmake_args[@]}" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
        > "$out/cmake-configure.log"
    cmake --build "$out/cmake"
    LD_LIBRARY_PATH="$ld_path" "$out/cmake/consumer"
    echo "-- examples/pkgconfig-consumer (pkg-config) against $name"
    cp examples/pkgconfig-consumer/Makefile examples/pkgconfig-consumer/main.cpp "$out/"
    PKG_CONFIG_PATH="$pc_path" make -C "$out" --no-print-directory CXXFLAGS="-O2 -Wall -Wextra -Werror"
    LD_LIBRARY_PATH="$ld_path" "$out/pkgconfig-consumer"
    # The program must have bound the library it was built against.
    local bound
    bound="$(LD_LIBRARY_PATH="$ld_path" ldd "$out/pkgconfig-consumer" | awk '/libOMBase/ {print $3}')"
    echo "   libOMBase resolved to $bound"
    local ok=0
    if [ -n "$prefix" ]; then
        [[ "$bound" == "$prefix"/* ]] && ok=1
    else
        [[ "$bound" == /usr/lib/* || "$bound" == /lib/* ]] && ok=1
    fi
    if [ "$ok" -ne 1 ]; then
        echo "the consumer bound ${bound:-nothing} instead of the library under test" >&2
        return 1
    fi
}

echo "== consumers against an installed tree"
if dpkg-query -W -f='${Status}' libombase0 2>/dev/null | grep -q "install ok installed"; then
    echo "libombase0 is already installed on this machine; remove it first (apt-get remove libombase0)" >&2
    exit 1
fi
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
run_consumers installed-tree "$work/prefix"

echo "== Debian packages"
(cd "$build" && cpack -G DEB -B "$work/packages" > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/packages/*.deb)
for deb in "${debs[@]}"; do
    echo "-- $(basename "$deb")"
    dpkg-deb --field "$deb" Package Version Architecture Depends Section
    dpkg-deb --contents "$deb" | awk '{$2 = $3 = $4 = $5 = ""; print "   " $0}' | tr -s ' '
done
echo "-- lintian (errors fail; warnings are listed)"
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" 2>&1 | { grep -v 'running with root privileges' || true; } |
    tee "$work/lintian.txt"
# The command-line program comes with its manual page.
if grep -q 'no-manual-page' "$work/lintian.txt"; then
    echo "lintian: a program is installed without its manual page" >&2
    exit 1
fi

install_files=("$work"/packages/libombase0_*.deb "$work"/packages/libombase-dev_*.deb)
names=(libombase0 libombase-dev)
omtool_deb=("$work"/packages/omtool_*.deb)
if [ -f "${omtool_deb[0]}" ]; then
    names+=(omtool)
    install_files+=("${omtool_deb[0]}")
fi
installed=("${names[@]}")
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${install_files[@]}" \
    > "$work/apt-install.log" 2>&1 || { cat "$work/apt-install.log"; exit 1; }
echo "-- installed: ${names[*]}"
pkg-config --modversion ombase
pkg-config --cflags --libs ombase
run_consumers debian-packages ""
if [[ " ${names[*]} " == *" omtool "* ]]; then
    echo "-- omtool from its package"
    /usr/bin/omtool --help > "$work/omtool-help.txt"
    head -3 "$work/omtool-help.txt"
    # Its manual page: found by man, and holding every subcommand of the program's own help.
    page="$(man -w omtool)"
    echo "   man omtool: $page"
    MANPAGER=cat MANWIDTH=100 man omtool > "$work/omtool-man.txt" 2>/dev/null
    for command in $(sed -n '/^Subcommands:/,$p' "$work/omtool-help.txt" | awk 'NR > 1 && $1 != "" {print $1}'); do
        grep -q "^   $command\$" "$work/omtool-man.txt" ||
            { echo "the manual page lacks the subcommand $command" >&2; exit 1; }
    done
fi
if [ "$build_docs" = ON ]; then
    reference=/usr/share/doc/libombase-dev/html/index.html
    test -f "$reference" || { echo "libombase-dev does not install the API reference ($reference)" >&2; exit 1; }
    echo "-- API reference: $reference ($(find "$(dirname "$reference")" -name '*.html' | wc -l) pages)"
fi
echo "-- removing ${names[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge "${names[@]}" > "$work/remove.log" 2>&1 ||
    { cat "$work/remove.log"; exit 1; }
installed=()
for name in "${names[@]}"; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
        echo "$name is still installed after removal" >&2
        exit 1
    fi
done
echo "Packaging stage passed."
