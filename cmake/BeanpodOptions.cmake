# One INTERFACE target carries the language standard, warnings, hardening and
# sanitizer flags; every beanpod target links it instead of setting flags itself.
add_library(beanpod_options INTERFACE)
target_compile_features(beanpod_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# The warnings every build uses (CI runs them as errors). -Wold-style-cast
# and -Wcast-qual keep casts visible and const honest, -Wnon-virtual-dtor and
# -Woverloaded-virtual catch the two classic mistakes of class hierarchies.
target_compile_options(beanpod_options INTERFACE -Wall -Wextra -Wpedantic
    -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual)
# GCC 12 at -O3 reports std::string copies as overlapping memcpy (GCC bug
# 105329), a false alarm in the standard library's own code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(beanpod_options INTERFACE -Wno-restrict)
endif()
if(BEANPOD_WARNINGS_AS_ERRORS)
    target_compile_options(beanpod_options INTERFACE -Werror)
endif()
target_compile_definitions(beanpod_options INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>
    BEANPOD_VERSION="${PROJECT_VERSION}")
target_compile_options(beanpod_options INTERFACE -fstack-protector-strong)

if(BEANPOD_SANITIZE STREQUAL "address")
    target_compile_options(beanpod_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(beanpod_options INTERFACE -fsanitize=address,undefined)
elseif(BEANPOD_SANITIZE STREQUAL "thread")
    target_compile_options(beanpod_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(beanpod_options INTERFACE -fsanitize=thread)
elseif(NOT BEANPOD_SANITIZE STREQUAL "")
    message(FATAL_ERROR "BEANPOD_SANITIZE must be empty, address or thread")
endif()

# The window's own sources: no implicit conversion from char* to QString,
# which would read the core's GBK bytes as UTF-8. Linked PRIVATE by the
# window library (tests and benchmarks of the window keep Qt's default).
add_library(beanpod_gui_options INTERFACE)
target_compile_definitions(beanpod_gui_options INTERFACE QT_NO_CAST_FROM_ASCII)

# Applies the project's one style to every source file: cmake --build <dir> --target format
file(GLOB_RECURSE BEANPOD_FORMAT_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
    ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
    ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h)
# Pinned: another version formats the same file differently, and CI checks
# with this one.
find_program(CLANG_FORMAT clang-format-14)
if(CLANG_FORMAT)
    add_custom_target(format COMMAND ${CLANG_FORMAT} -i ${BEANPOD_FORMAT_SOURCES}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMENT "clang-format")
endif()
