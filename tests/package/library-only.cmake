# Configures and builds the library alone, from this checkout into a tree of its own, then builds a host against
# the package that tree installs. The tree must not look for what only the tests need, nor build any of it.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_TREE} -B ${WORK}/tree -G Ninja -DXENOLINK_LIBRARY_ONLY=ON
                        -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/tree -j4 OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

file(STRINGS ${WORK}/tree/CMakeCache.txt test_dependencies REGEX "^(GTest|benchmark)_DIR:")
if(test_dependencies)
  message(FATAL_ERROR "the library alone looked for what the tests need: ${test_dependencies}")
endif()
file(GLOB built RELATIVE ${WORK}/tree/bin ${WORK}/tree/bin/*)
foreach(program IN LISTS built)
  if(NOT program MATCHES "^xenolink-(host|minimal-host)$")
    message(FATAL_ERROR "the library alone built ${program}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DBUILD=${WORK}/tree -DWORK=${WORK}/package -DSOURCE=${SOURCE}
                        -DCXX=${CXX} -DMINIMAL=${MINIMAL} -DHOST=${HOST} -P ${CMAKE_CURRENT_LIST_DIR}/run.cmake
                COMMAND_ERROR_IS_FATAL ANY)
