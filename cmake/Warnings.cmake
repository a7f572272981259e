# Warnings are errors for our own code, except in the fuzzing build: clang warns of things that g++ does not,
# and the fuzzers should run all the same. Sanitizers apply to everything that is built.
add_library(xl_warnings INTERFACE)
target_compile_options(xl_warnings INTERFACE
  -Wall -Wextra -Wpedantic $<$<NOT:$<STREQUAL:${XENOLINK_SANITIZE},fuzzer>>:-Werror>
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wformat=2 -Wno-format-nonliteral)

if(XENOLINK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(XENOLINK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(XENOLINK_SANITIZE STREQUAL "fuzzer")
  # Coverage for libFuzzer in everything, AddressSanitizer and UndefinedBehaviorSanitizer as in "address"; the
  # fuzz targets alone link the fuzzer's main.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "XENOLINK_SANITIZE=fuzzer needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT XENOLINK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "XENOLINK_SANITIZE must be address, thread, fuzzer or empty")
endif()

# The standard library and JsonCpp headers that most of the library's files include take a large part of each
# file's compile time: they are precompiled once for every module (the modules share their flags) and once for the
# runtime, whose flags differ. A header that does not fit a file's flags fails the build (-Winvalid-pch). g++ 12
# finds false array bounds in the standard library's inlined string code when that comes from a precompiled
# header, so its optimised builds go without. clang writes the header's time into the precompiled file unless told
# not to; ccache then hashes that time, and a fresh checkout, whose generated header is newer, would miss the cache
# for every file of the library.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(XL_PCH_OPTIONS -Winvalid-pch "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
  set(XL_LIBRARY_HEADERS <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory>
                         <mutex> <optional> <span> <string> <string_view> <thread> <vector> <json/json.h>)
  add_library(xl_module_headers STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/src/library/Headers.cpp)
  target_link_libraries(xl_module_headers PRIVATE xl_warnings PkgConfig::JSONCPP)
  set_target_properties(xl_module_headers PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(xl_module_headers PRIVATE XL_BUILDING_LIBRARY)
  target_compile_options(xl_module_headers PRIVATE ${XL_PCH_OPTIONS})
  target_precompile_headers(xl_module_headers PRIVATE ${XL_LIBRARY_HEADERS})
endif()

# xl_module(NAME SOURCES... LINKS ... [ROOTS ...]): one folder, one static target, linked into a shared library
# later. Its include root (cmake/Layers.cmake) holds ROOTS, folders relative to src/, by default its own folder.
function(xl_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LINKS;PRIVATE;ROOTS" ${ARGN})
  if(NOT M_ROOTS)
    file(RELATIVE_PATH M_ROOTS ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${name} STATIC ${M_SOURCES})
  target_link_libraries(${name} PUBLIC ${M_LINKS} PRIVATE xl_warnings ${M_PRIVATE})
  xl_include_root(${name} ${M_ROOTS})
  target_include_directories(${name} PUBLIC ${XL_LAYER_ROOTS}/${name})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${name} PRIVATE XL_BUILDING_LIBRARY)
  if(TARGET xl_module_headers)
    target_compile_options(${name} PRIVATE -Winvalid-pch)
    target_precompile_headers(${name} REUSE_FROM xl_module_headers)
  endif()
  set_property(GLOBAL APPEND PROPERTY XENOLINK_MODULES ${name})
endfunction()
