# cmake -DCXX=<compiler> "-DFLAGS=<flags>" "-DINCLUDES=<dirs>" -DWORK=<dir> [-DROOM=<room>]
#       ["-DALLOWED=<headers>"] ["-DREACHED=<headers>"] "-DFORBIDDEN=<headers>"
#       -P check_include_wall.cmake
#
# One compile run, with the include directories a target is built with, of one probe file:
# it includes every header of ALLOWED, which must compile; every header of REACHED must be
# found and no header of FORBIDDEN may be (__has_include searches as #include does). Each
# header found or missing against its list is named in the run's errors, all in one run.
cmake_minimum_required(VERSION 3.25)

set(flags ${FLAGS} -fsyntax-only)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()

# The probe sits in a folder of the room's own name (the show's by default), as its files do.
if(NOT ROOM)
  set(ROOM show)
endif()
file(MAKE_DIRECTORY ${WORK}/${ROOM})

set(text "")
foreach(header IN LISTS ALLOWED)
  string(APPEND text "#include \"${header}\"\n")
endforeach()
foreach(header IN LISTS REACHED)
  string(APPEND text "#if !__has_include(\"${header}\")\n#error \"not reached: ${header}\"\n#endif\n")
endforeach()
foreach(header IN LISTS FORBIDDEN)
  string(APPEND text "#if __has_include(\"${header}\")\n#error \"reached: ${header}\"\n#endif\n")
endforeach()
set(probe ${WORK}/${ROOM}/wall_probe.cpp)
file(WRITE ${probe} "${text}")
execute_process(COMMAND ${CXX} ${flags} ${probe}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the include wall of ${ROOM} does not hold:\n${output}")
endif()
list(LENGTH FORBIDDEN refused)
list(LENGTH REACHED reached)
message(STATUS "${ROOM}: ${reached} rooms reached, ${refused} refused")
