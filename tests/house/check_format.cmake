# cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<dir> -P check_format.cmake
#
# Every C++ file of the tree laid out as .clang-format says: clang-format would change none.
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
list(FILTER files EXCLUDE REGEX "^(build[^/]*|\\.[^/]*)/|/node_modules/")
list(LENGTH files count)
if(count LESS 100)
  message(FATAL_ERROR "found only ${count} source files under ${SOURCE_DIR}")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" wrong "${output}")
  list(TRANSFORM wrong REPLACE ":[0-9]+:[0-9]+: error: code should be clang-formatted" "")
  list(REMOVE_DUPLICATES wrong)
  list(JOIN wrong "\n  " shown)
  message(FATAL_ERROR "not laid out as .clang-format says (clang-format -i fixes them):\n  ${shown}")
endif()
message(STATUS "${count} files laid out as .clang-format says")
