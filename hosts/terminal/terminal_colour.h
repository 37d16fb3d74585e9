#pragma once

// Colours as the terminal is told them. The DAC keeps six bits per primary; a terminal
// takes eight (truecolor) or an index into its 256-colour table. Of that table only
// entries 16-255 are used: 0-15 are the user's own palette, which the show fades.

#include <cstdint>
#include <string_view>

#include "vpc/parts/vga_dac.h"

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

enum class ColourMode { kTrueColour, kIndexed256 };

// Six bits to eight, rounded: 21 -> 85, 42 -> 170, 63 -> 255.
constexpr uint8_t Dac6To8(uint8_t value) {
  return DacIntensityTo8Bits(value);
}

constexpr Rgb ToRgb(const DacColour& colour) {
  return Rgb{Dac6To8(colour.red), Dac6To8(colour.green), Dac6To8(colour.blue)};
}

// The xterm 256-colour table's entry for an index 16-255: the 6x6x6 cube, then 24 greys.
constexpr Rgb Xterm256Colour(int index) {
  constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const auto grey = static_cast<uint8_t>(8 + 10 * (index - 232));
    return Rgb{grey, grey, grey};
  }
  const int cube = index - 16;
  return Rgb{kLevels[cube / 36], kLevels[(cube / 6) % 6], kLevels[cube % 6]};
}

// The index 16-255 nearest to `colour` by distance in RGB.
int Nearest256(Rgb colour);

// How much colour the terminal takes, judged from COLORTERM, TERM and terminfo as terminal
// libraries do: COLORTERM of "truecolor" or "24bit", a TERM of the "-direct" kind or of a
// terminal known to take 24-bit colour, or a terminfo entry that says so; anything else
// gets the 256-colour table.
ColourMode DetectColourMode(std::string_view colorterm,
                            std::string_view term,
                            bool terminfo_true_colour = false);
