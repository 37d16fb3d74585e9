// An animated ANSI file played as a terminal plays it: every byte is taken, the screen
// stays 80x25, the cursor on it, and time never runs backwards.

#include <cstddef>
#include <cstdint>
#include <span>

#include "board/art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::size_t taken = 0;
  uint64_t time_us = 0;
  PlayAnsi(std::span(data, size), [&](const AnsiScreen& screen) {
    if (screen.taken <= taken && taken != 0) {
      __builtin_trap();
    }
    if (screen.time_us < time_us || screen.taken > size || screen.cursor_row0 < 0 ||
        screen.cursor_row0 >= TextScreen::kRows || screen.cursor_column0 < 0 ||
        screen.cursor_column0 >= TextScreen::kColumns) {
      __builtin_trap();
    }
    taken = screen.taken;
    time_us = screen.time_us;
  });
  return 0;
}
