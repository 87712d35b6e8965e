# The API reference: Doxygen over the installed headers (docs/api/), one page per subsystem.
# Target `docs`; with OMBASE_BUILD_DOCS it is part of the default build and the -dev package
# installs it. OMBASE_DOCS_WERROR makes every Doxygen warning (an undocumented public function,
# a broken reference) fail the build, as CI does.
find_package(Doxygen QUIET OPTIONAL_COMPONENTS dot)
find_package(Python3 QUIET COMPONENTS Interpreter)
set(OMBASE_DOCS_DEFAULT OFF)
if(DOXYGEN_FOUND AND Python3_Interpreter_FOUND AND NOT CMAKE_CROSSCOMPILING)
    set(OMBASE_DOCS_DEFAULT ON)
endif()
option(OMBASE_BUILD_DOCS "Build the API reference with Doxygen and install it with the development files"
       ${OMBASE_DOCS_DEFAULT})
option(OMBASE_DOCS_WERROR "Fail the API reference on any Doxygen warning (the CI builds turn this on)" OFF)

if(OMBASE_BUILD_DOCS)
    if(NOT DOXYGEN_FOUND OR NOT Python3_Interpreter_FOUND)
        message(FATAL_ERROR "OMBASE_BUILD_DOCS needs doxygen and python3 (scripts/install-deps.sh installs them)")
    endif()
    set(OMBASE_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs/api)
    set(OMBASE_DOCS_PAGES ${PROJECT_SOURCE_DIR}/docs/api/mainpage.md ${PROJECT_SOURCE_DIR}/docs/api/groups.dox)
    set(OMBASE_DOCS_FILTER_SCRIPT ${PROJECT_SOURCE_DIR}/docs/api/doxygen-filter.py)
    list(JOIN OMBASE_PUBLIC_HEADERS " " headers)
    list(JOIN OMBASE_DOCS_PAGES " " pages)
    set(OMBASE_DOCS_INPUT "${headers} ${pages}")
    set(OMBASE_DOCS_FILTER "${Python3_EXECUTABLE} ${OMBASE_DOCS_FILTER_SCRIPT}")
    set(OMBASE_DOCS_WARN_AS_ERROR NO)
    if(OMBASE_DOCS_WERROR)
        set(OMBASE_DOCS_WARN_AS_ERROR FAIL_ON_WARNINGS)
    endif()
    set(OMBASE_DOCS_HAVE_DOT NO)
    if(DOXYGEN_DOT_FOUND)
        set(OMBASE_DOCS_HAVE_DOT YES)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in ${OMBASE_DOCS_OUTPUT}/Doxyfile @ONLY)
    file(GLOB OMBASE_DOCS_EXAMPLES ${PROJECT_SOURCE_DIR}/examples/*/*)
    add_custom_command(
        OUTPUT ${OMBASE_DOCS_OUTPUT}/html/index.html
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${OMBASE_DOCS_OUTPUT}/html
        COMMAND Doxygen::doxygen ${OMBASE_DOCS_OUTPUT}/Doxyfile
        DEPENDS ${OMBASE_PUBLIC_HEADERS} ${OMBASE_DOCS_PAGES} ${OMBASE_DOCS_FILTER_SCRIPT}
                ${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in ${OMBASE_DOCS_EXAMPLES}
        WORKING_DIRECTORY ${OMBASE_DOCS_OUTPUT}
        COMMENT "API reference (Doxygen)"
        VERBATIM)
    add_custom_target(docs ALL DEPENDS ${OMBASE_DOCS_OUTPUT}/html/index.html)
endif()
