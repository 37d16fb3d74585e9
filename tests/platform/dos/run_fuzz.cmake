# Builds the mixer's fuzz target with clang's libFuzzer and the sanitizers and runs it for
# a bounded time, seeded with the show's module. Variables: CLANGXX, SOURCE_DIR, WORK_DIR,
# SEEDS, SECONDS.
file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
execute_process(
  COMMAND ${CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
          -fno-sanitize-recover=undefined -I${SOURCE_DIR} -I${FORMATS_INCLUDE}
          ${SOURCE_DIR}/fuzz/fuzz_mod_mixer.cpp ${SOURCE_DIR}/platform/dos/mod_mixer.cpp
          -o ${WORK_DIR}/fuzz_mod_mixer
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the fuzz target did not build")
endif()
execute_process(
  COMMAND ${WORK_DIR}/fuzz_mod_mixer -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
          -print_final_stats=1 ${WORK_DIR}/corpus ${SEEDS}
  RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the fuzz target found a fault (exit ${ran}); the input is in ${WORK_DIR}")
endif()
