# The Windows build: Debian's mingw-w64 (the posix thread model, for std::thread), every
# library linked in, so that each .exe needs only Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BBSAD_WINDOWS ON)

find_program(BBSAD_MINGW_CXX x86_64-w64-mingw32-g++-posix REQUIRED)
find_program(BBSAD_MINGW_CC x86_64-w64-mingw32-gcc-posix REQUIRED)
set(CMAKE_CXX_COMPILER ${BBSAD_MINGW_CXX})
set(CMAKE_C_COMPILER ${BBSAD_MINGW_CC})
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections -s")
