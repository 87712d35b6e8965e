# The Windows dependencies that scripts/build-windows-deps.sh cross-builds into its prefix
# (libxml2, Boost.Filesystem, kissfft, GoogleTest, and links to the Boost and RapidJSON
# headers). cmake/mingw-w64.cmake includes this file when OMBASE_WINDOWS_DEPS names the prefix:
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DOMBASE_WINDOWS_DEPS="$(scripts/build-windows-deps.sh)"
# The usual calls then find them as on Linux: find_package(Boost ... COMPONENTS filesystem
# system), find_package(GTest), pkg_check_modules(... libxml-2.0 / kissfft-float) and
# find_path(... rapidjson/document.h). Nothing of the Linux system is found instead.
if(NOT EXISTS "${OMBASE_WINDOWS_DEPS}/lib/pkgconfig/libxml-2.0.pc")
    message(FATAL_ERROR "OMBASE_WINDOWS_DEPS=${OMBASE_WINDOWS_DEPS} is not a prefix made by "
                        "scripts/build-windows-deps.sh (run it; it prints the prefix)")
endif()

# The prefix is searched like the mingw-w64 system folder: headers, libraries and package
# configurations only there (the toolchain file searches nothing else).
list(APPEND CMAKE_FIND_ROOT_PATH "${OMBASE_WINDOWS_DEPS}")

# pkg-config reads the prefix's files only, never the Linux ones in its default folders. The
# files there locate themselves (${pcfiledir}), so no sysroot is needed.
set(ENV{PKG_CONFIG_LIBDIR} "${OMBASE_WINDOWS_DEPS}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# try_compile projects load the toolchain file too and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OMBASE_WINDOWS_DEPS)
