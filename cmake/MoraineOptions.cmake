# Every target of the project links this one interface target: warnings, floating-point
# contract and sanitizers are decided here and nowhere else.
add_library(moraine_options INTERFACE)
target_compile_options(moraine_options INTERFACE -Wall -Wextra -Wshadow -ffp-contract=off)
# GCC 12 reports false -Wrestrict overlaps inside std::string concatenation at -O2 (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(moraine_options INTERFACE -Wno-restrict)
endif()
target_include_directories(moraine_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(MORAINE_WERROR)
    target_compile_options(moraine_options INTERFACE -Werror)
endif()
if(MORAINE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "MORAINE_FUZZ needs clang (CXX=clang++)")
    endif()
    # Every layer carries the fuzzer's coverage hooks; the fuzz targets link the fuzzer's main.
    target_compile_options(moraine_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(moraine_options INTERFACE -fsanitize=address,undefined)
endif()
if(MORAINE_SANITIZE)
    target_compile_options(moraine_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(moraine_options INTERFACE -fsanitize=address,undefined)
endif()

# A core layer: every .cpp of src/<name> in one static library.
function(moraine_layer name)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
    if(sources)
        add_library(moraine_${name} STATIC ${sources})
        target_link_libraries(moraine_${name} PUBLIC moraine_options ${ARGN})
        # The core converts heights, sizes and file offsets everywhere: every narrowing is spelled out.
        # Clang's -Wconversion also counts sign changes, which GCC leaves out for C++; keep them alike.
        target_compile_options(moraine_${name} PRIVATE -Wconversion
                               $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>)
    else()
        add_library(moraine_${name} INTERFACE)
        target_link_libraries(moraine_${name} INTERFACE moraine_options ${ARGN})
    endif()
endfunction()
