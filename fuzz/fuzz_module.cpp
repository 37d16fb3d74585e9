/*
 * Runs the module check on arbitrary bytes: a BoardError is a normal refusal, but accepted facts
 * outside the bounds below trap as a crash.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "board/board_error.h"
#include "board/module_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  try {
    const ModuleFacts facts = CheckModule(std::span(data, size), "fuzz.mod");
    // What passes is whole by its own header.
    if (facts.expected_bytes > size || facts.patterns < 1 || facts.patterns > 128) {
      __builtin_trap();
    }
  } catch (const BoardError&) {
  }
  return 0;
}
