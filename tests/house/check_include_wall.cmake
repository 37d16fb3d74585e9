# cmake -DCXX=<compiler> -DSTANDARD=<flag> "-DINCLUDES=<dirs>" -DWORK=<dir>
#       "-DALLOWED=<headers>" "-DFORBIDDEN=<headers>" -P check_include_wall.cmake
#
# Compiles one-line program files with the include directories the program's libraries
# are built with. The one that includes every header the program may use must compile;
# each one that includes a header from outside must fail, and fail for not finding it.
cmake_minimum_required(VERSION 3.25)

set(flags ${STANDARD} -fsyntax-only)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()

# The probes sit in a folder of the program's own name, as its files do.
file(MAKE_DIRECTORY ${WORK}/show)

function(probe name text out_result out_output)
  file(WRITE ${WORK}/show/${name}.cpp "${text}")
  execute_process(COMMAND ${CXX} ${flags} ${WORK}/show/${name}.cpp
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(allowed_text "")
foreach(header IN LISTS ALLOWED)
  string(APPEND allowed_text "#include \"${header}\"\n")
endforeach()
probe(allowed "${allowed_text}" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a program file cannot include its own interface:\n${output}")
endif()

set(failed FALSE)
set(index 0)
foreach(header IN LISTS FORBIDDEN)
  math(EXPR index "${index} + 1")
  probe(forbidden_${index} "#include \"${header}\"\n" result output)
  string(FIND "${output}" "${header}" named)
  if(result EQUAL 0)
    message(SEND_ERROR "a program file can include ${header}")
    set(failed TRUE)
  elseif(named EQUAL -1 OR NOT output MATCHES "No such file|file not found")
    message(SEND_ERROR "including ${header} failed for another reason:\n${output}")
    set(failed TRUE)
  else()
    message(STATUS "refused: ${header}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the program's include wall has a gap")
endif()
