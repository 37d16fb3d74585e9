#include "vpc/parts/display.h"

#include <algorithm>
#include <cstring>

#include "vpc/parts/bios.h"
#include "vpc/parts/memory.h"

namespace {

// The VGA BIOS's cursor emulation: programs set the cursor in the CGA's eight-line terms
// (the underline is lines 6-7), and the BIOS moves a shape that sits at the bottom of that
// cell to the bottom of a taller one, and stretches any other, before it programs the CRT
// controller. Shapes with a line past 7 are taken as they are.
DisplayCursor EmulatedShape(DisplayCursor cursor, int character_height) {
  const int start = cursor.start_line;
  const int end = cursor.end_line;
  if (character_height <= 8 || start > 7 || end > 7 || start > end) {
    return cursor;
  }
  if (end >= 6) {
    const int shift = character_height - 9;
    cursor.start_line =
        static_cast<uint8_t>(start >= 6 ? start + shift : start * character_height / 8);
    cursor.end_line = static_cast<uint8_t>(end + shift);
  } else {
    cursor.start_line = static_cast<uint8_t>(start * character_height / 8);
    cursor.end_line = static_cast<uint8_t>((end + 1) * character_height / 8 - 1);
  }
  return cursor;
}

}  // namespace

void Display::Capture(DisplayFrame& frame) const {
  frame.video_mode = bios_.VideoMode();
  frame.columns = std::clamp(bios_.Columns(), 1, DisplayFrame::kMaxColumns);
  frame.rows = std::clamp(bios_.Rows(), 1, DisplayFrame::kMaxRows);
  frame.character_height = frame.rows > TextScreen::kRows ? 8 : 16;
  const size_t cells = static_cast<size_t>(frame.columns * frame.rows);
  std::memcpy(frame.cells.data(), memory_.At(bios_.TextSegment(), 0), cells * sizeof(ScreenCell));
  std::fill(frame.cells.begin() + static_cast<std::ptrdiff_t>(cells), frame.cells.end(),
            ScreenCell{});
  for (int colour = 0; colour < 16; ++colour) {
    frame.text_colours[colour] = dac_.TextColour(colour);
  }
  frame.border = dac_.Register(0);
  frame.blink_enabled = attributes_.BlinkEnabled();
  frame.font = characters_.Font();
  frame.eight_dot_cells = characters_.EightDotCells();
  const CursorShape shape = bios_.Cursor();
  frame.bios_cursor = shape;
  frame.cursor = EmulatedShape(DisplayCursor{.column = bios_.CursorColumn0() + 1,
                                             .row = bios_.CursorRow0() + 1,
                                             .start_line = shape.start_line,
                                             .end_line = shape.end_line,
                                             .visible = shape.Visible()},
                               frame.character_height);
}
