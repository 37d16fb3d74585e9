# cmake "-DCLOSURE=<items>" "-DALLOWED=<targets>" -P check_link_closure.cmake
#
# CLOSURE is everything the program's libraries link, directly or through others, as the
# build describes it; the program may link only its own libraries and its interface.
cmake_minimum_required(VERSION 3.25)
set(failed FALSE)
foreach(item IN LISTS CLOSURE)
  if(NOT item IN_LIST ALLOWED)
    message(SEND_ERROR "the program's libraries link ${item}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the program inherits libraries it must not")
endif()
list(JOIN CLOSURE " " shown)
message(STATUS "the program links: ${shown}")
