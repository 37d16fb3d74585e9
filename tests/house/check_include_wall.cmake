# cmake -DCXX=<compiler> "-DFLAGS=<flags>" "-DINCLUDES=<dirs>" -DWORK=<dir> [-DROOM=<room>]
#       "-DALLOWED=<headers>" "-DFORBIDDEN=<headers>" -P check_include_wall.cmake
#
# Compiles one-line files with the include directories a target is built with. The one
# that includes every header the target may use must compile; each one that includes a
# header from outside must fail, and fail for not finding it.
cmake_minimum_required(VERSION 3.25)

set(flags ${FLAGS} -fsyntax-only)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()

# The probes sit in a folder of the room's own name (the show's by default), as its files do.
if(NOT ROOM)
  set(ROOM show)
endif()
file(MAKE_DIRECTORY ${WORK}/${ROOM})

function(probe name text out_result out_output)
  file(WRITE ${WORK}/${ROOM}/${name}.cpp "${text}")
  execute_process(COMMAND ${CXX} ${flags} ${WORK}/${ROOM}/${name}.cpp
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
  message(FATAL_ERROR "the allowed headers do not compile on their own:\n${output}")
endif()

set(failed FALSE)
set(index 0)
foreach(header IN LISTS FORBIDDEN)
  math(EXPR index "${index} + 1")
  probe(forbidden_${index} "#include \"${header}\"\n" result output)
  string(FIND "${output}" "${header}" named)
  if(result EQUAL 0)
    message(SEND_ERROR "${header} can be included")
    set(failed TRUE)
  elseif(named EQUAL -1 OR NOT output MATCHES "No such file|file not found")
    message(SEND_ERROR "including ${header} failed for another reason:\n${output}")
    set(failed TRUE)
  else()
    message(STATUS "refused: ${header}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the include wall has a gap")
endif()
