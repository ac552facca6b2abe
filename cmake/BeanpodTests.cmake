include(GoogleTest)

# Seconds one test may run before ctest stops it. A sanitizer build runs
# several times slower than an optimised one.
if(BEANPOD_SANITIZE STREQUAL "")
    set(BEANPOD_TEST_TIMEOUT 120)
else()
    set(BEANPOD_TEST_TIMEOUT 300)
endif()

# Linked into every test: empties the test's scratch folder as it starts.
add_library(beanpod_test_sandbox OBJECT ${PROJECT_SOURCE_DIR}/tests/support/sandbox_reset.cpp)
target_link_libraries(beanpod_test_sandbox PRIVATE beanpod_options)

# beanpod_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI])
#
# Each test case of the executable becomes one ctest test (listed when ctest
# starts, so a test added to a file needs no re-configure). Every test case
# runs with a scratch folder of its own under the build tree, emptied as the
# test starts (never when ctest starts, which would pull the folders from
# under the tests of another ctest still running): its settings file (BEANPOD_CONFIG), XDG_DATA_HOME and
# XDG_CONFIG_HOME point there, so no test reads or writes the user's real
# files and no two tests running side by side share one. Qt runs on the
# offscreen platform, and every test has a timeout.
#
# The environment is set by a small ctest script included after the list of
# test cases (cmake/BeanpodTestEnvironment.cmake.in): gtest_discover_tests'
# own PROPERTIES flatten a list such as ENVIRONMENT, which left every
# variable but the first off the tests.
function(beanpod_add_test name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE beanpod_options beanpod_test_sandbox ${ARG_LIBS}
        GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)

    set(sandbox_root "${CMAKE_BINARY_DIR}/test-sandbox/${name}")
    # QT_QPA_PLATFORM=offscreen comes with gtest_discover_tests below.
    set(env
        "LANG=C.UTF-8"
        "BEANPOD_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
    if(BEANPOD_SANITIZE STREQUAL "address")
        # fontconfig keeps its caches to the end of the process; not ours.
        list(APPEND env
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    elseif(BEANPOD_SANITIZE STREQUAL "thread")
        # An uninstrumented library of the stand-in server; see the file.
        list(APPEND env
            "TSAN_OPTIONS=halt_on_error=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
    endif()

    # Listing the tests of a sanitizer build on a busy machine can take
    # seconds; a failed listing would drop the whole executable from the run.
    # Test names are gtest's own: a parameter's printed value can be long and
    # differ from one run to the next.
    # The one-value properties here are a floor for any test the script below
    # cannot name (a name with square brackets is left out of the list).
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        NO_PRETTY_VALUES
        TEST_LIST ${name}_TESTS
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${BEANPOD_TEST_TIMEOUT})

    set(BEANPOD_ENV_TEST_LIST "${name}_TESTS")
    set(BEANPOD_ENV_SANDBOX_ROOT "${sandbox_root}")
    set(BEANPOD_ENV_VARIABLES "${env}")
    set(BEANPOD_ENV_TIMEOUT "${BEANPOD_TEST_TIMEOUT}")
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/BeanpodTestEnvironment.cmake.in "${script}" @ONLY)
    # Included after gtest_discover_tests' own script, which sets the list.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# One test executable per *_test.cpp file of the calling folder.
# beanpod_area_tests(LIBS <targets...> [GUI])
function(beanpod_area_tests)
    cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        if(ARG_GUI)
            beanpod_add_test(${name} SOURCES ${src} LIBS ${ARG_LIBS} GUI)
        else()
            beanpod_add_test(${name} SOURCES ${src} LIBS ${ARG_LIBS})
        endif()
    endforeach()
endfunction()
