# The Windows build (cmake/windows-toolchain.cmake): the server configuration of bbsad,
# the project's own replayer and no SDL, libopenmpt or display, and the programs the wine
# tests run. The board's block comes compiled from the normal build's board reader
# (build/boards/), as for the DOS program; the normal build puts the board and the module
# into the finished bbsad.exe with its bbsad-make.
if(NOT BBSAD_BOARD_SOURCE OR NOT EXISTS ${BBSAD_BOARD_SOURCE})
  message(FATAL_ERROR "the Windows build needs a board block source: -DBBSAD_BOARD_SOURCE=<file> "
    "(the normal build writes build/boards/bbsad_board_moonshell.cpp)")
endif()
# Windows 10's console API (virtual terminal sequences), and windows.h without min/max.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
# mingw-w64's GCC 12 misreads std::string's concatenations at -O3 as overlapping copies
# (-Wrestrict, GCC bug 105329); the Linux build's GCC does not.
add_compile_options(-Wno-restrict)
find_package(Threads REQUIRED)

add_subdirectory(pc)
add_subdirectory(formats)
add_subdirectory(codepage)
add_subdirectory(os)
add_subdirectory(runtime)
add_subdirectory(vpc)
add_subdirectory(replayer)
add_subdirectory(palette)
add_subdirectory(screen)
add_subdirectory(show)
add_subdirectory(files)
add_subdirectory(board)

add_library(bbsad_board_moonshell STATIC ${BBSAD_BOARD_SOURCE})
set_target_properties(bbsad_board_moonshell PROPERTIES BBSAD_ROOM show)
target_link_libraries(bbsad_board_moonshell PUBLIC bbsad_pc)

add_subdirectory(hosts/audio)
add_subdirectory(hosts/door)
add_subdirectory(hosts/terminal)
# bbsad-make.exe: the same tool but for the web page, which needs zlib and libpng.
add_executable(bbsad-make ${CMAKE_SOURCE_DIR}/tools/bbsad_make.cpp
                          ${CMAKE_SOURCE_DIR}/tools/make_page_windows.cpp)
set_target_properties(bbsad-make PROPERTIES BBSAD_SERVER_BUILD ON)
target_link_libraries(bbsad-make PRIVATE bbsad_board bbsad_terminal)
add_subdirectory(tests/windows)
