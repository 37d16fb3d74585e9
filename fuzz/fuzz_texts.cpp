/*
 * Reads the same arbitrary bytes twice, as a whole texts file and as one string for code page 437;
 * a BoardError from the first does not skip the second.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board/board_error.h"
#include "board/board_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    ReadTextsFile(text, "fuzz.txt");
  } catch (const BoardError&) {
  }
  try {
    const ShortString converted = ToCodePage437(text, "fuzz", 1);
    // Every character takes at least one byte of UTF-8.
    if (static_cast<std::size_t>(converted.Length()) > size) {
      __builtin_trap();
    }
  } catch (const BoardError&) {
  }
  return 0;
}
