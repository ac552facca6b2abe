include(GoogleTest)

# beanpod_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI])
# Every test process gets its own settings file and data directory under the
# build tree, so no test reads or writes the user's real files; GUI tests run
# on the offscreen platform.
function(beanpod_add_test name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE beanpod_options ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    set(sandbox "${CMAKE_BINARY_DIR}/test-sandbox/${name}")
    set(env
        "BEANPOD_CONFIG=${sandbox}/config.ini"
        "XDG_DATA_HOME=${sandbox}/data"
        "XDG_CONFIG_HOME=${sandbox}/config"
        "LANG=C.UTF-8"
        "BEANPOD_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
    if(ARG_GUI)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    if(BEANPOD_SANITIZE STREQUAL "address")
        # fontconfig keeps its caches to the end of the process; not ours.
        list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
    endif()
    # gtest_discover_tests flattens lists: keep the variables one property value.
    string(REPLACE ";" "\\;" env "${env}")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "${env}" TIMEOUT 120)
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
