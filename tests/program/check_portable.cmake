# cmake -DNM=<nm> -DLIBRARIES=<a;b;c> -P check_portable.cmake
cmake_policy(SET CMP0007 NEW)
# Fails when a library refers to anything a freestanding 16-bit DOS build cannot have: the
# C++ heap, exceptions, RTTI, iostreams or threads.
set(forbidden
  "operator new" "operator delete" "__cxa_throw" "__cxa_begin_catch" "__cxa_allocate_exception"
  "typeinfo" "__dynamic_cast" "dynamic_cast" "std::cout" "std::cerr" "std::ios_base"
  "basic_ostream" "basic_istream" "iostream" "pthread" "std::thread")
set(failed FALSE)
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -C ${library}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    foreach(word IN LISTS forbidden)
      string(FIND "${line}" "${word}" at)
      if(NOT at EQUAL -1)
        message(SEND_ERROR "${library}: refers to ${word}: ${line}")
        set(failed TRUE)
      endif()
    endforeach()
  endforeach()
  list(LENGTH lines count)
  message(STATUS "${library}: ${count} symbol lines checked")
endforeach()
if(failed)
  message(FATAL_ERROR "the program's libraries use facilities a DOS build does not have")
endif()
