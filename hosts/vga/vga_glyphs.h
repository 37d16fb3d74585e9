#pragma once

// The character generator's glyphs as the picture draws them, apart from the reading of
// font files, so that the picture builds where there is no file system (the web page).
// Glyph rows are one byte each, the leftmost dot in bit 7.

#include <array>
#include <cstdint>

struct VgaFont {
  static constexpr int kGlyphs = 256;
  static constexpr int kMaxHeight = 32;

  int height = 16;  // scan lines per glyph
  std::array<std::array<uint8_t, kMaxHeight>, kGlyphs> glyphs{};

  uint8_t Row(uint8_t character, int line) const { return glyphs[character][line]; }
};

struct VgaFonts {
  VgaFont font_8x16;  // 25 rows
  VgaFont font_8x8;   // 50 rows
};
