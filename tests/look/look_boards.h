#pragma once

// What the look test boards' art holds (make_look_boards writes them from here), so that
// the tests can say what the user must see without reading the art back.

#include <cstdint>

namespace look {

struct Colour {
  uint8_t red = 0;  // 0-63
  uint8_t green = 0;
  uint8_t blue = 0;
};
struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
};

// The iCE art: row kBandRow from kBandColumn holds 16 cells, background b in cell b.
constexpr int kBandRow = 3;
constexpr int kBandColumn = 10;
constexpr uint8_t BandAttribute(int background) {
  return static_cast<uint8_t>(background << 4 | 0x0F);
}

// The XBin's 16 colours: none of them a standard one, colour 0 not black either.
constexpr Colour XBinColour(int c) {
  return Colour{static_cast<uint8_t>(c * 4 + 1), static_cast<uint8_t>(60 - c * 3),
                static_cast<uint8_t>(c == 0 ? 12 : (c * 13) % 64)};
}

// The XBin's glyphs: every glyph, the space too, has dots no ROM font has there.
constexpr uint8_t XBinGlyphRow(int glyph, int line) {
  return static_cast<uint8_t>(line % 2 == 0 ? (glyph ^ 0x5A) : ~(glyph * 3) & 0xFF);
}

// Row 1 a title on colour 1, rows 5-8 the 256 characters in order, the rest spaces on
// colour 0; row 22 stays blank.
constexpr Cell XBinCell(int column, int row) {
  constexpr char kTitle[] = "XBIN OWN PALETTE AND FONT";
  if (row == 1) {
    const int i = column - 1;
    return Cell{static_cast<uint8_t>(i < static_cast<int>(sizeof kTitle) - 1 ? kTitle[i] : ' '),
                0x1F};
  }
  if (row >= 5 && row <= 8) {
    const int code = (row - 5) * 80 + column - 1;
    if (code < 256) {
      return Cell{static_cast<uint8_t>(code), static_cast<uint8_t>(0x02 + code % 14)};
    }
  }
  return Cell{' ', 0x07};
}

}  // namespace look
