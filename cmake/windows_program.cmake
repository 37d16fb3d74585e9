# The Windows programs, built by the normal build when mingw-w64 is there: an external
# project configured with cmake/windows-toolchain.cmake into build/windows, with
# build/windows/bbsad-make.exe; bbsad.exe is then given the board and the module by
# bbsad-make, like the host program (build/bbsad.exe). The sanitizer and fuzz builds leave
# it out.
find_program(BBSAD_MINGW_FOUND x86_64-w64-mingw32-g++-posix)
if(BBSAD_MINGW_FOUND AND NOT BBSAD_SANITIZE AND NOT BBSAD_FUZZ)
  set(BBSAD_WINDOWS_DEFAULT ON)
else()
  set(BBSAD_WINDOWS_DEFAULT OFF)
endif()
option(BBSAD_WINDOWS_PROGRAMS "Build bbsad.exe and bbsad-make.exe with mingw-w64" ${BBSAD_WINDOWS_DEFAULT})
if(NOT BBSAD_WINDOWS_PROGRAMS)
  return()
endif()

include(ExternalProject)
set(BBSAD_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows CACHE INTERNAL "the Windows build")
set(BBSAD_WINDOWS_IMAGE ${BBSAD_WINDOWS_BINARY_DIR}/hosts/terminal/bbsad_image.exe)
set(BBSAD_WINDOWS_SHOW_LOG ${BBSAD_WINDOWS_BINARY_DIR}/tests/windows/show_log.exe
    CACHE INTERNAL "the show's frame log, built for Windows")
set(BBSAD_WINDOWS_EXE ${CMAKE_BINARY_DIR}/bbsad.exe CACHE INTERNAL "bbsad for Windows")
set(BBSAD_WINDOWS_MAKE ${BBSAD_WINDOWS_BINARY_DIR}/bbsad-make.exe
    CACHE INTERNAL "bbsad-make for Windows")
set(BBSAD_WINDOWS_TEST_BOARD ${BBSAD_WINDOWS_BINARY_DIR}/tests/windows/test_board.exe
    CACHE INTERNAL "the door's test board, built for Windows")
set(BBSAD_WINDOWS_CONSOLE_SHELL ${BBSAD_WINDOWS_BINARY_DIR}/tests/windows/console_shell.exe
    CACHE INTERNAL "the console show's stand-in shell, built for Windows")
ExternalProject_Add(bbsad_windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${BBSAD_WINDOWS_BINARY_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/windows-toolchain.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DBBSAD_WERROR=${BBSAD_WERROR}
    -DBBSAD_BOARD_SOURCE=${BBSAD_BOARD_SOURCE}
  DEPENDS bbsad_board_moonshell
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${BBSAD_WINDOWS_IMAGE} ${BBSAD_WINDOWS_MAKE} ${BBSAD_WINDOWS_SHOW_LOG} ${BBSAD_WINDOWS_TEST_BOARD}
                   ${BBSAD_WINDOWS_CONSOLE_SHELL})

file(GLOB board_files CONFIGURE_DEPENDS ${BBSAD_BOARD_DIR}/*)
add_custom_command(
  OUTPUT ${BBSAD_WINDOWS_EXE}
  COMMAND bbsad-make ${BBSAD_BOARD_DIR} --module ${BBSAD_MODULE_FILE}
          --image ${BBSAD_WINDOWS_IMAGE} -o ${BBSAD_WINDOWS_EXE}
  DEPENDS bbsad_windows ${BBSAD_WINDOWS_IMAGE} bbsad-make ${BBSAD_MODULE_FILE} bbsad_module
          ${board_files}
  COMMENT "Putting the board and the module into bbsad.exe")
add_custom_target(bbsad_windows_file ALL DEPENDS ${BBSAD_WINDOWS_EXE})
