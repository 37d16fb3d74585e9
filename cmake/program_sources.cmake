# The program's source files, the one list both builds compile: the virtual PC's
# libraries (show/, screen/, palette/, and runtime/, the one run-time under them) and the
# DOS executable.
set(BBSAD_PROGRAM_SOURCES
  palette/palette_effects.cpp
  runtime/console.cpp
  runtime/heap.cpp
  runtime/run_time.cpp
  screen/screen_keeper.cpp
  screen/unscramble.cpp
  show/advert_look.cpp
  show/embedded_module.cpp
  show/message_scroller.cpp
  show/program.cpp
  show/screen_images.cpp
  show/show_sequence.cpp)

# bbsad_program_sources(<folder> <variable>): the list's files in <folder>, absolute.
function(bbsad_program_sources folder variable)
  set(files)
  foreach(source IN LISTS BBSAD_PROGRAM_SOURCES)
    if(source MATCHES "^${folder}/")
      list(APPEND files ${CMAKE_SOURCE_DIR}/${source})
    endif()
  endforeach()
  set(${variable} ${files} PARENT_SCOPE)
endfunction()
