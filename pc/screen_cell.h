#pragma once

#include <cstdint>

// One cell of the text screen, as the adapter stores it: the character code (code page
// 437), then the attribute.
//
//   attribute  7    6 5 4       3 2 1 0
//              blink background foreground
struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;

  constexpr uint8_t Foreground() const { return attribute & 0x0F; }
  constexpr uint8_t Background() const { return (attribute >> 4) & 0x07; }
  constexpr bool Blink() const { return (attribute & 0x80) != 0; }

  friend constexpr bool operator==(const ScreenCell&, const ScreenCell&) = default;
};
static_assert(sizeof(ScreenCell) == 2);

namespace TextScreen {
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kCells = kColumns * kRows;
constexpr int kImageBytes = kCells * static_cast<int>(sizeof(ScreenCell));  // 4,000
}  // namespace TextScreen
