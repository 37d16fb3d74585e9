# The DOS program: 16-bit real-mode code from Debian's clang, linked by ld.lld into one
# 64 KB segment whose MZ header the linker script writes.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(BBSAD_DOS ON)

find_program(BBSAD_DOS_CLANG clang REQUIRED)
find_program(BBSAD_DOS_CLANGXX clang++ REQUIRED)
find_program(BBSAD_DOS_LLD ld.lld REQUIRED)
find_program(BBSAD_DOS_OBJCOPY llvm-objcopy REQUIRED)
set(CMAKE_C_COMPILER ${BBSAD_DOS_CLANG})
set(CMAKE_CXX_COMPILER ${BBSAD_DOS_CLANGXX})
set(CMAKE_ASM_COMPILER ${BBSAD_DOS_CLANG})
set(CMAKE_LINKER ${BBSAD_DOS_LLD})
# Nothing can be linked before the linker script is there.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(BBSAD_DOS_FLAGS
  "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics -Oz -mregparm=3 -ffunction-sections -fdata-sections -flto")
set(CMAKE_CXX_FLAGS_INIT "${BBSAD_DOS_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_CXX_FLAGS_RELEASE "" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "" CACHE STRING "")
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_LINKER> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
