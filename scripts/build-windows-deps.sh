#!/usr/bin/env bash
# Cross-builds the Windows dependencies of OMBase (libxml2, Boost.Filesystem, kissfft and
# GoogleTest) from Debian's source packages with the mingw-w64 posix thread-model compilers,
# as static libraries in a cached prefix. Progress goes to standard error; the prefix path, printed
# at the end, is the only output: prefix="$(scripts/build-windows-deps.sh)".
#
# The cache lives outside the clone (OMBASE_WINDOWS_CACHE, by default
# ${XDG_CACHE_HOME:-$HOME/.cache}/ombase-windows), so every clone and CI run on the same machine
# shares it. Each package carries a stamp keyed on its source version, the compiler and the
# package's own build recipe below: a second run with nothing changed builds nothing.
#
# The versions are those of the Linux development packages installed on this machine
# (libxml2-dev, libboost1.74-dev, libkissfft-dev, libgtest-dev), so both builds use the same
# sources. Boost's headers, RapidJSON and CLI11 (header-only) are used from the Linux packages
# through links in the prefix: they are the same files for every platform.
#
# Use it with:  cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DOMBASE_WINDOWS_DEPS=<prefix>
# (cmake/windows-deps.cmake tells how the prefix is found).
set -euo pipefail

cache="${OMBASE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ombase-windows}"
case "$cache" in /*) ;; *) cache="$PWD/$cache" ;; esac
prefix="$cache/prefix"
root="$(cd "$(dirname "$0")/.." && pwd)"
triplet=x86_64-w64-mingw32
CC=$triplet-gcc-posix
CXX=$triplet-g++-posix
AR=$triplet-ar
RANLIB=$triplet-ranlib
JOBS=2

# On any failure: the step that failed and the end of its log.
step="start"
log=""
reported=0
on_exit() {
    local rc=$?
    [ "$rc" -eq 0 ] && return
    if [ -n "$log" ]; then
        exec 1>&3 2>&4
        echo "--- end of $log" >&2
        tail -n 40 "$log" >&2
    fi
    [ "$reported" -eq 1 ] || echo "build-windows-deps: failed while $step" >&2
}
trap on_exit EXIT
fail() {
    [ -n "$log" ] && exec 1>&3 2>&4 && log=""
    echo "build-windows-deps: $* (while $step)" >&2
    reported=1
    exit 1
}
run() { nice "$@"; }

# --- What must be on the machine -------------------------------------------------------------
step="checking the tools"
for tool in "$CC" "$CXX" "$AR" "$RANLIB" cmake ninja make apt-get dpkg-source dpkg-query sha256sum flock; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "$tool is missing (scripts/install-deps.sh installs it)"
done
# Boost.Filesystem is compiled from the 1.74 sources against these headers: they must agree.
grep -q '^#define BOOST_LIB_VERSION "1_74"' /usr/include/boost/version.hpp 2>/dev/null ||
    fail "Boost 1.74's headers are missing (libboost-filesystem-dev; scripts/install-deps.sh)"
[ -f /usr/include/rapidjson/document.h ] ||
    fail "RapidJSON's headers are missing (rapidjson-dev; scripts/install-deps.sh)"
{ [ -f /usr/include/CLI/CLI.hpp ] && [ -f /usr/share/cmake/CLI11/CLI11Config.cmake ]; } ||
    fail "CLI11 is missing (libcli11-dev; scripts/install-deps.sh)"

mkdir -p "$cache" "$prefix/include" "$prefix/lib" "$cache/stamps"
# Two runs at once (a developer and CI on the same machine) wait for each other.
exec 9>"$cache/lock"
flock 9

# --- Private apt configuration for source packages -------------------------------------------
# Source entries mirror the machine's own Debian entries (the same archives, suites and keys; the
# Debian 12 file debian.sources, or the older sources.list), written under the cache: the
# machine's apt sources are never changed. Other archives the machine may list are left out, as
# they need not carry sources.
aptdir="$cache/apt"
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$aptdir/sources"
          -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir/cache"
          -o "Dir::State::status=/var/lib/dpkg/status")
# As root, apt would hand the download to its _apt user, who cannot write into a home folder.
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o "APT::Sandbox::User=root")
apt_updated=0

write_source_entries() {
    mkdir -p "$aptdir/sources" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
    rm -f "$aptdir/sources/"*
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            >"$aptdir/sources/debian-src.sources"
    elif [ -f /etc/apt/sources.list ] && grep -Eq '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list; then
        sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list \
            >"$aptdir/sources/debian-src.list"
    else
        fail "no Debian archive found in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list"
    fi
}

apt_update() {
    [ "$apt_updated" -eq 1 ] && return 0
    step="reading the source package index (apt-get update, private configuration)"
    write_source_entries
    apt-get "${apt_opts[@]}" -q update >"$aptdir/update.log" 2>&1 ||
        { cat "$aptdir/update.log" >&2; fail "apt-get update of the source entries failed"; }
    apt_updated=1
}

# The version to build: the one of the installed Linux development package, or else the newest
# source in the archive.
source_version() { # source-package dev-package; sets version
    local v
    v=$(dpkg-query -W -f='${Status} ${Version}' "$2" 2>/dev/null |
        awk '$3 == "installed" { print $4 }')
    if [ -z "$v" ]; then
        apt_update
        v=$(apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' |
            sort -V | tail -n 1)
    fi
    [ -n "$v" ] || fail "no version of the source package $1 found"
    version=$v
}

# Downloads a source package into the cache (kept for later runs); sets dsc to its path.
fetch_source() { # source-package version
    local dir="$cache/sources/$1"
    dsc="$dir/${1}_${2#*:}.dsc"
    if [ ! -f "$dsc" ]; then
        apt_update
        step="downloading the source package $1 $2"
        mkdir -p "$dir"
        (cd "$dir" && apt-get "${apt_opts[@]}" -q source --download-only "$1=$2") \
            >"$aptdir/source.log" 2>&1 ||
            { cat "$aptdir/source.log" >&2; fail "the source package $1 $2 could not be downloaded"; }
    fi
}

# --- Stamps ----------------------------------------------------------------------------------
compiler_id="$("$CXX" --version | head -n 1) / $("$CC" --version | head -n 1)"
cmake_id="$(cmake --version | head -n 1) / $(sha256sum "$root/cmake/mingw-w64.cmake" | cut -d' ' -f1)"

# The key of a package: its version, the compilers, and the text of its build functions (so a
# changed recipe rebuilds the package, and only that one); CMake and the toolchain file for the
# packages built with CMake.
stamp_key() { # name version
    local funcs=("build_$1" relocatable_pc) with_cmake=""
    case "$1" in
    boost) funcs+=(write_boost_config) ;;
    kissfft | googletest) with_cmake=$cmake_id ;;
    esac
    { echo "$2"; echo "$compiler_id"; echo "$with_cmake"; declare -f "${funcs[@]}"; } |
        sha256sum | cut -d' ' -f1
}

ensure() { # name source-package dev-package
    local name=$1 version key stampfile dsc
    step="finding the version of $2"
    source_version "$2" "$3"
    key=$(stamp_key "$name" "$version")
    stampfile="$cache/stamps/$name"
    if [ -f "$stampfile" ] && [ "$(cat "$stampfile")" = "$key" ]; then
        echo "$name $version: up to date" >&2
        return 0
    fi
    rm -f "$stampfile"
    fetch_source "$2" "$version"
    echo "$name $version: building" >&2
    local work="$cache/build/$name"
    rm -rf "$work"
    mkdir -p "$work"
    local started=$SECONDS
    # The build's output goes to its log, shown when it fails.
    mkdir -p "$cache/logs"
    log="$cache/logs/$name.log"
    exec 3>&1 4>&2 >"$log" 2>&1
    "build_$name" "$dsc" "$work" "$version"
    exec 1>&3 2>&4
    log=""
    cd "$cache"
    rm -rf "$work"
    echo "$key" >"$stampfile"
    echo "$name $version: built in $((SECONDS - started)) s" >&2
}

# Rewrites a pkg-config file so that it finds its files relative to itself: the cache folder
# can move without breaking the prefix.
relocatable_pc() { # file
    sed -i -E "s|^prefix=.*|prefix=\${pcfiledir}/../..|; s|$prefix|\${prefix}|g" "$1"
}

# --- Recipes ---------------------------------------------------------------------------------

# libxml2: the library only, with its built-in encodings (UTF-8, UTF-16, ISO-8859-1, ASCII)
# instead of iconv, and none of the network code.
build_libxml2() { # dsc work version
    step="unpacking libxml2"
    (cd "$2" && dpkg-source -q -x "$1" src)
    cd "$2/src"
    # Debian's patches touch Makefile.am (tests and documentation only); the generated files
    # are made newer again so that make does not ask for automake.
    touch aclocal.m4 && touch configure config.h.in && find . -name Makefile.in -exec touch {} +
    step="configuring libxml2"
    run ./configure -q --host=$triplet CC="$CC" AR="$AR" RANLIB="$RANLIB" CFLAGS="-O2" \
        --prefix="$prefix" --libdir="$prefix/lib" \
        --without-python --without-iconv --without-icu --without-zlib --without-lzma \
        --without-http --without-ftp --disable-shared --enable-static
    step="compiling libxml2"
    run make -s -j$JOBS libxml2.la
    step="installing libxml2"
    run make -s install-libLTLIBRARIES install-pkgconfigDATA
    run make -s -C include install
    rm -f "$prefix/lib/libxml2.la"
    # A static libxml2 is used with LIBXML_STATIC (otherwise its headers declare dllimport),
    # and its private libraries belong on the link line of every user.
    local pc="$prefix/lib/pkgconfig/libxml-2.0.pc" private
    private=$(sed -nE 's/^Libs\.private:[[:space:]]*//p' "$pc")
    grep -q '^Cflags:.*-DLIBXML_STATIC' "$pc" || sed -i -E 's|^(Cflags:.*)|\1 -DLIBXML_STATIC|' "$pc"
    sed -i -E "s|^(Libs:.*)|\1 $private|; /^Libs\.private:/d" "$pc"
    relocatable_pc "$pc"
}

# Boost.Filesystem 1.74: its sources compiled against the installed Boost headers of the same
# version (the source package has no assembled header folder). Boost.System is header-only.
build_boost() { # dsc work version
    local dir
    dir=$(dirname "$1")
    step="unpacking Boost.Filesystem"
    tar -C "$2" -xJf "$dir"/boost1.74_*.orig.tar.xz boost/libs/filesystem/src
    # Debian's patches that touch these sources; a patch that reaches further would need the
    # whole tree and is refused rather than half applied.
    tar -C "$2" -xJf "$dir"/boost1.74_*.debian.tar.xz debian/patches
    local p
    while read -r p; do
        case "$p" in '' | '#'*) continue ;; esac
        grep -q '^+++ [^/]*/libs/filesystem/' "$2/debian/patches/$p" || continue
        if grep '^+++ ' "$2/debian/patches/$p" | grep -vq '^+++ [^/]*/libs/filesystem/src/'; then
            fail "Debian patch $p touches Boost.Filesystem and other files"
        fi
        step="applying Debian patch $p to Boost.Filesystem"
        patch -s -d "$2/boost" -p1 <"$2/debian/patches/$p"
    done <"$2/debian/patches/series"
    step="compiling Boost.Filesystem"
    local src="$2/boost/libs/filesystem/src" obj="$2/obj"
    mkdir -p "$obj"
    # The defines of Boost's own build of the static library on Windows.
    local flags=(-std=c++17 -O2 -DNDEBUG -DBOOST_FILESYSTEM_SOURCE -DBOOST_FILESYSTEM_STATIC_LINK=1
                 -DBOOST_ALL_NO_LIB -DBOOST_FILESYSTEM_HAS_BCRYPT -I"$prefix/include" -I"$src")
    local f
    for f in "$src"/*.cpp; do
        nice "$CXX" "${flags[@]}" -c "$f" -o "$obj/$(basename "$f" .cpp).o" &
        while [ "$(jobs -rp | wc -l)" -ge $JOBS ]; do wait -n; done
    done
    while [ -n "$(jobs -rp)" ]; do wait -n; done
    local objs=("$obj"/*.o) srcs=("$src"/*.cpp)
    [ "${#objs[@]}" -eq "${#srcs[@]}" ] ||
        fail "not every Boost.Filesystem source compiled"
    step="archiving Boost.Filesystem"
    rm -f "$prefix/lib/libboost_filesystem.a"
    "$AR" rcs "$prefix/lib/libboost_filesystem.a" "$obj"/*.o
    write_boost_config "${3%%+*}"
}

# A CMake package configuration that find_package(Boost 1.74 COMPONENTS filesystem system)
# reads (FindBoost hands over to it), with the targets the Linux build uses.
write_boost_config() { # version (1.74.0)
    local dir="$prefix/lib/cmake/Boost-$1"
    rm -rf "$prefix/lib/cmake/Boost-"*
    mkdir -p "$dir"
    cat >"$dir/BoostConfig.cmake" <<EOF
# Boost $1 for the Windows cross build: the headers of the Linux package (through the link
# include/boost), Boost.Filesystem as a static library, Boost.System header-only.
get_filename_component(_boost_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(Boost_VERSION $1)
set(Boost_VERSION_STRING $1)
set(Boost_VERSION_MAJOR ${1%%.*})
set(Boost_VERSION_MINOR $(echo "$1" | cut -d. -f2))
set(Boost_VERSION_PATCH $(echo "$1" | cut -d. -f3))
set(Boost_INCLUDE_DIRS "\${_boost_prefix}/include")
if(NOT TARGET Boost::headers)
    add_library(Boost::headers INTERFACE IMPORTED)
    set_target_properties(Boost::headers PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "\${_boost_prefix}/include"
        INTERFACE_COMPILE_DEFINITIONS "BOOST_ALL_NO_LIB")
    add_library(Boost::boost INTERFACE IMPORTED)
    set_target_properties(Boost::boost PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)
    add_library(Boost::system INTERFACE IMPORTED)
    set_target_properties(Boost::system PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)
    add_library(Boost::filesystem STATIC IMPORTED)
    set_target_properties(Boost::filesystem PROPERTIES
        IMPORTED_LOCATION "\${_boost_prefix}/lib/libboost_filesystem.a"
        INTERFACE_COMPILE_DEFINITIONS "BOOST_FILESYSTEM_STATIC_LINK=1"
        INTERFACE_LINK_LIBRARIES "Boost::headers;bcrypt")
endif()
set(Boost_LIBRARIES)
foreach(_boost_component IN LISTS Boost_FIND_COMPONENTS)
    if(_boost_component MATCHES "^(headers|boost|system|filesystem)\$")
        set(Boost_\${_boost_component}_FOUND TRUE)
        string(TOUPPER "\${_boost_component}" _boost_upper)
        set(Boost_\${_boost_upper}_FOUND TRUE)
        set(Boost_\${_boost_upper}_LIBRARY Boost::\${_boost_component})
        list(APPEND Boost_LIBRARIES Boost::\${_boost_component})
    else()
        set(Boost_\${_boost_component}_FOUND FALSE)
        if(Boost_FIND_REQUIRED_\${_boost_component})
            set(Boost_FOUND FALSE)
            set(Boost_NOT_FOUND_MESSAGE "Boost.\${_boost_component} is not built for Windows")
        endif()
    endif()
endforeach()
unset(_boost_prefix)
EOF
    cat >"$dir/BoostConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION $1)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
    if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
        set(PACKAGE_VERSION_EXACT TRUE)
    endif()
endif()
EOF
}

# kissfft: the float build, static, with its own CMake (pkg-config file kissfft-float.pc as on
# Linux), without its tools and tests. Its CMake sets the install folders only for UNIX, so they
# are given here (otherwise the headers would go to /kissfft).
build_kissfft() { # dsc work version
    step="unpacking kissfft"
    (cd "$2" && dpkg-source -q -x "$1" src)
    step="configuring kissfft"
    run cmake -S "$2/src" -B "$2/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON \
        -DKISSFFT_TOOLS=OFF -DKISSFFT_TEST=OFF -DKISSFFT_OPENMP=OFF -DKISSFFT_PKGCONFIG=ON
    step="compiling kissfft"
    run cmake --build "$2/build" -j $JOBS
    step="installing kissfft"
    run cmake --install "$2/build"
    relocatable_pc "$prefix/lib/pkgconfig/kissfft-float.pc"
}

# GoogleTest: gtest, gmock and their main libraries, static, found by find_package(GTest).
build_googletest() { # dsc work version
    step="unpacking googletest"
    (cd "$2" && dpkg-source -q -x "$1" src)
    step="configuring googletest"
    run cmake -S "$2/src" -B "$2/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    step="compiling googletest"
    run cmake --build "$2/build" -j $JOBS
    step="installing googletest"
    run cmake --install "$2/build"
    rm -f "$prefix"/lib/pkgconfig/gtest*.pc "$prefix"/lib/pkgconfig/gmock*.pc
}

# --- The header-only dependencies ------------------------------------------------------------
# Links, so that the cross build sees these headers without /usr/include on its include path.
# CLI11 (omtool's argument parser) keeps the package configuration of its Linux package: it
# locates the headers relative to itself, so in the prefix it finds the link.
step="linking the header-only dependencies"
ln -sfn /usr/include/boost "$prefix/include/boost"
ln -sfn /usr/include/rapidjson "$prefix/include/rapidjson"
ln -sfn /usr/include/CLI "$prefix/include/CLI"
mkdir -p "$prefix/share/cmake/CLI11"
cp /usr/share/cmake/CLI11/CLI11Config*.cmake "$prefix/share/cmake/CLI11/"

ensure boost boost1.74 libboost1.74-dev
ensure libxml2 libxml2 libxml2-dev
ensure kissfft kissfft libkissfft-dev
ensure googletest googletest libgtest-dev

step="done"
echo "Windows dependencies are ready in:" >&2
echo "$prefix"
