# The whole version that --version prints: the project's version and, in a
# git checkout, `git describe --always --dirty` as it is when the programs
# are built, not when the build was configured. Included from CMake, it
# defines beanpod_build_version (link it to include beanpod_build_version.h);
# run with -P at every build, it rewrites the header only when its text
# changed, so a build with no new commit recompiles nothing. Outside a git
# checkout (a release tarball) the version stands alone.

if(CMAKE_SCRIPT_MODE_FILE)
    set(full "${VERSION}")
    if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
        execute_process(COMMAND "${GIT_EXECUTABLE}" describe --always --dirty
            WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE commit
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_failed)
        if(NOT git_failed AND commit MATCHES "^[A-Za-z0-9._-]+$")
            string(APPEND full " (${commit})")
        endif()
    endif()
    set(text "// Written at build time by cmake/BeanpodBuildVersion.cmake.\n"
             "#pragma once\n#define BEANPOD_FULL_VERSION \"${full}\"\n")
    string(JOIN "" text ${text})
    set(old "")
    if(EXISTS "${OUTPUT}")
        file(READ "${OUTPUT}" old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE "${OUTPUT}" "${text}")
    endif()
    return()
endif()

find_package(Git QUIET)
set(beanpod_full_version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0")
if(PROJECT_VERSION_PATCH)
    set(beanpod_full_version "${PROJECT_VERSION}")
endif()
set(beanpod_version_dir "${PROJECT_BINARY_DIR}/generated/version")
add_custom_target(beanpod_build_version_header
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
        "-DOUTPUT=${beanpod_version_dir}/beanpod_build_version.h"
        "-DVERSION=${beanpod_full_version}" "-DGIT_EXECUTABLE=${GIT_EXECUTABLE}"
        -P "${CMAKE_CURRENT_LIST_FILE}"
    BYPRODUCTS "${beanpod_version_dir}/beanpod_build_version.h"
    COMMENT "Reading the commit for --version"
    VERBATIM)
add_library(beanpod_build_version INTERFACE)
target_include_directories(beanpod_build_version INTERFACE "${beanpod_version_dir}")
add_dependencies(beanpod_build_version beanpod_build_version_header)
