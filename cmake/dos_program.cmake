# The DOS program, built by the normal build when the DOS toolchain is there: an external
# project configured with cmake/dos-toolchain.cmake into build/dos, its load image then
# given the board and the module like the host program (build/BBSAD.EXE), and the DOSBox
# test runner. The board's block comes compiled in from the same generated source as the
# host program's.
# The sanitizer build leaves it out: it is built and tested once.
find_program(BBSAD_DOS_CLANG_FOUND clang)
find_program(BBSAD_DOS_LLD_FOUND ld.lld)
find_program(BBSAD_DOS_OBJCOPY_FOUND llvm-objcopy)
if(BBSAD_DOS_CLANG_FOUND AND BBSAD_DOS_LLD_FOUND AND BBSAD_DOS_OBJCOPY_FOUND AND NOT BBSAD_SANITIZE AND NOT BBSAD_FUZZ)
  set(BBSAD_DOS_DEFAULT ON)
else()
  set(BBSAD_DOS_DEFAULT OFF)
endif()
option(BBSAD_DOS_PROGRAM "Build BBSAD.EXE, the DOS program, with clang and ld.lld" ${BBSAD_DOS_DEFAULT})
if(NOT BBSAD_DOS_PROGRAM)
  return()
endif()

include(ExternalProject)
# The rooms dos/CMakeLists.txt compiles, and its compiler, for the walls' tests.
find_program(BBSAD_DOS_CLANGXX clang++)
set(BBSAD_DOS_ROOMS show screen palette runtime replayer dos tests/dos)
set(BBSAD_DOS_BINARY_DIR ${CMAKE_BINARY_DIR}/dos)
set(BBSAD_DOS_IMAGE ${BBSAD_DOS_BINARY_DIR}/dos/bbsad_image.exe)
set(BBSAD_DOS_RUNNER ${BBSAD_DOS_BINARY_DIR}/dos/RUNNER.EXE)
set(BBSAD_DOS_WITHOUT_UNREAL ${BBSAD_DOS_BINARY_DIR}/dos/NOUNREAL.EXE)
set(BBSAD_DOS_EXE ${CMAKE_BINARY_DIR}/BBSAD.EXE)
ExternalProject_Add(bbsad_dos
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${BBSAD_DOS_BINARY_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/dos-toolchain.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DBBSAD_WERROR=${BBSAD_WERROR}
    -DBBSAD_BOARD_SOURCE=${BBSAD_BOARD_SOURCE}
  DEPENDS bbsad_board_moonshell
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${BBSAD_DOS_IMAGE} ${BBSAD_DOS_RUNNER} ${BBSAD_DOS_WITHOUT_UNREAL})

file(GLOB board_files CONFIGURE_DEPENDS ${BBSAD_BOARD_DIR}/*)
add_custom_command(
  OUTPUT ${BBSAD_DOS_EXE}
  COMMAND bbsad-make ${BBSAD_BOARD_DIR} --module ${BBSAD_MODULE_FILE}
          --dos --image ${BBSAD_DOS_IMAGE} -o ${BBSAD_DOS_EXE}
  DEPENDS bbsad_dos ${BBSAD_DOS_IMAGE} bbsad-make ${BBSAD_MODULE_FILE} bbsad_module ${board_files}
  COMMENT "Putting the board and the module into BBSAD.EXE")
add_custom_target(bbsad_dos_file ALL DEPENDS ${BBSAD_DOS_EXE})
