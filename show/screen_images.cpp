// Both images are 4,000 bytes laid out exactly as the colour text screen at B800:0000, so
// showing one is a single block copy, never console output. The shade screen is what 27
// rows of shade characters written through the console would leave, put straight into
// video memory: written a character at a time from the bottom row, the console would
// scroll the whole screen once a row, seconds of black on a slow PC. The captured screen
// then depends only on the start column and the current attribute.

#include "show/screen_images.h"

#include <cstring>

#include "pc/pc.h"
#include "pc/video_bios.h"

CellImage ShadeScreen{};

namespace {

constexpr uint8_t kShade = 0xB0;  // light shade block, code page 437
constexpr uint8_t kBlank = ' ';
constexpr int32_t kFillCharacters = 27 * TextScreen::kColumns;
constexpr int kCellBytes = 2;

void FillCells(uint8_t* screen, int32_t from, int32_t to, uint8_t character, uint8_t attribute) {
  for (int32_t cell = from; cell < to; ++cell) {
    screen[cell * kCellBytes] = character;
    screen[cell * kCellBytes + 1] = attribute;
  }
}

}  // namespace

void ShowScreenImage(const CellImage& image) {
  std::memcpy(pc::Memory(Segment::kColourText, 0), image.data(), TextScreen::kImageBytes);
}

void DrawShadeScreen() {
  // The console's window is the whole screen here, and it writes the screen of the current
  // mode at its start, whatever its size.
  const uint8_t* bios = pc::Memory(Segment::kBiosData, 0);
  // A columns word of 0 (no BIOS keeps one) must not divide by zero.
  const int32_t columns_word = bios[BiosData::kColumns] | bios[BiosData::kColumns + 1] << 8;
  const int32_t columns = columns_word > 0 ? columns_word : TextScreen::kColumns;
  const int32_t rows = TextRows(bios[BiosData::kRowsMinusOne]);
  uint8_t* screen =
      pc::Memory(bios[BiosData::kVideoMode] == VideoMode::kMonochrome ? Segment::kMonoText
                                                                      : Segment::kColourText,
                 0);
  const uint8_t attribute = console::TextAttribute();
  const int32_t start = (console::CursorRow() - 1) * columns + console::CursorColumn() - 1;
  // Where the cursor would stand after the last character, counted from the screen's top
  // as it is now, and how many rows the console would have scrolled to keep it on screen.
  const int32_t end = start + kFillCharacters;
  const int32_t scrolled = end / columns > rows - 1 ? end / columns - (rows - 1) : 0;
  const int32_t kept_rows = scrolled < rows ? rows - scrolled : 0;
  if (kept_rows > 0) {
    std::memmove(screen, screen + scrolled * columns * kCellBytes,
                 static_cast<size_t>(kept_rows * columns * kCellBytes));
  }
  FillCells(screen, kept_rows * columns, rows * columns, kBlank, attribute);
  const int32_t shift = scrolled * columns;
  FillCells(screen, start > shift ? start - shift : 0, end - shift, kShade, attribute);
  console::MoveCursor(static_cast<uint8_t>((end - shift) % columns + 1),
                      static_cast<uint8_t>((end - shift) / columns + 1));
  std::memcpy(ShadeScreen.data(), pc::Memory(Segment::kColourText, 0), TextScreen::kImageBytes);
}

void ResetScreenImages() {
  ShadeScreen = CellImage{};
}
