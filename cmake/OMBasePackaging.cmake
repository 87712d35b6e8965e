# Installation of the library, its CMake package and its pkg-config file, and the Debian
# packages that `cpack -G DEB` makes from them:
#   libombase0     component "runtime":     the shared library
#   libombase-dev  component "development": headers, CMake package, ombase.pc, the .so link
#   omtool         component "omtool":      the command-line program, when the tree has it
include(CMakePackageConfigHelpers)

# Shared libraries are installed without the execute bit, as Debian expects of them.
install(TARGETS OMBase EXPORT OMBaseTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
                COMPONENT runtime NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/OMBase COMPONENT development)
if(WIN32)
    install(FILES ${OMBASE_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
install(EXPORT OMBaseTargets NAMESPACE OMBase:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OMBase
        COMPONENT development)
configure_package_config_file(cmake/OMBaseConfig.cmake.in ${PROJECT_BINARY_DIR}/OMBaseConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OMBase)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OMBaseConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OMBaseConfig.cmake ${PROJECT_BINARY_DIR}/OMBaseConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OMBase COMPONENT development)

# ombase.pc beside the CMake package. The prefix is written relative to the file's own folder,
# so the same file serves `cmake --install --prefix` trees and the Debian package.
file(RELATIVE_PATH OMBASE_PC_RELATIVE_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" OMBASE_PC_RELATIVE_PREFIX "${OMBASE_PC_RELATIVE_PREFIX}")
# JSONHelpers.h includes RapidJSON (header-only), so callers need its headers too.
set(OMBASE_PC_REQUIRES "")
set(OMBASE_PC_REQUIRES_PRIVATE "libxml-2.0")
set(OMBASE_DEV_DEPENDS "rapidjson-dev, libxml2-dev")
find_package(PkgConfig REQUIRED)
pkg_check_modules(OMBASE_RAPIDJSON_PC QUIET RapidJSON)
if(OMBASE_RAPIDJSON_PC_FOUND)
    set(OMBASE_PC_REQUIRES "RapidJSON")
endif()
if(KISSFFT_FOUND)
    string(APPEND OMBASE_PC_REQUIRES_PRIVATE ", kissfft-float")
    string(APPEND OMBASE_DEV_DEPENDS ", libkissfft-dev")
endif()
# No public header includes Boost, so Boost is needed only for static linking.
set(OMBASE_PC_LIBS_PRIVATE "-lboost_filesystem -lboost_system -pthread")
foreach(lib ${CMAKE_DL_LIBS})
    string(APPEND OMBASE_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
configure_file(cmake/ombase.pc.in ${PROJECT_BINARY_DIR}/ombase.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ombase.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# --- Debian packages -------------------------------------------------------------------------
set(OMBASE_PACKAGE_MAINTAINER "OMBase developers <ombase@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
set(OMBASE_DEB_RELEASE 1)
set(OMBASE_DEB_VERSION "${PROJECT_VERSION}-${OMBASE_DEB_RELEASE}")

set(OMBASE_PACKAGE_COMPONENTS runtime development)
if(TARGET omtool)
    list(APPEND OMBASE_PACKAGE_COMPONENTS omtool)
endif()

# Every package carries the copyright file and a compressed changelog. They are installed only
# when a component is installed on its own (as cpack does), not into plain `cmake --install` trees.
configure_file(packaging/debian/copyright ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
                COMMAND_ERROR_IS_FATAL ANY)
set(OMBASE_DEB_NAME_runtime libombase${PROJECT_VERSION_MAJOR})
set(OMBASE_DEB_NAME_development libombase-dev)
set(OMBASE_DEB_NAME_omtool omtool)
foreach(component ${OMBASE_PACKAGE_COMPONENTS})
    install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${OMBASE_DEB_NAME_${component}}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The API reference goes with the development files, in their package's documentation folder.
if(TARGET docs)
    install(DIRECTORY ${PROJECT_BINARY_DIR}/docs/api/html/
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${OMBASE_DEB_NAME_development}/html
            COMPONENT development)
endif()

set(CPACK_PACKAGE_NAME ombase)
set(CPACK_PACKAGE_VENDOR "OMBase developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${OMBASE_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${OMBASE_PACKAGE_COMPONENTS})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${OMBASE_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OMBASE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libOMBase.so.0 for omtool in the build folder; libombase0 at the same
# version is listed by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/source/OMBase)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${OMBASE_DEB_NAME_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "base layer of an audio-authoring application (shared library)
OMBase gives an audio-authoring application everything below its user
interface that touches files, audio data or the operating system: paths,
files and directory trees, WAV, CAF and MIDI files, spectrum and onset
analysis, XML and JSON, byte streams, string conversions, variant values,
threads, events and processes.

This package contains the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${OMBASE_DEB_NAME_development})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${OMBASE_DEB_NAME_runtime} (= ${OMBASE_DEB_VERSION}), ${OMBASE_DEV_DEPENDS}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "base layer of an audio-authoring application (development files)
OMBase gives an audio-authoring application everything below its user
interface that touches files, audio data or the operating system.

This package contains the headers, the CMake package (find_package(OMBase))
and the pkg-config file (ombase) needed to build programs that use OMBase.")

set(CPACK_DEBIAN_OMTOOL_PACKAGE_NAME ${OMBASE_DEB_NAME_omtool})
set(CPACK_DEBIAN_OMTOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_OMTOOL_PACKAGE_DEPENDS "${OMBASE_DEB_NAME_runtime} (= ${OMBASE_DEB_VERSION})")
set(CPACK_DEBIAN_OMTOOL_DESCRIPTION "command-line access to the OMBase library
omtool describes, validates and rewrites WAV files and XML documents, and
watches folders, through the OMBase library.")

include(CPack)
