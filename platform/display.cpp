/*
 * Takes a snapshot of the emulated text screen for a host to draw: the mode and size come first,
 * because they decide how many cells are copied.
 */
#include "platform/display.h"

#include <algorithm>
#include <cstring>

#include "platform/bios.h"
#include "platform/memory.h"

void Display::Capture(DisplayFrame& frame) const {
  frame.video_mode = bios_.VideoMode();
  frame.columns = std::clamp(bios_.Columns(), 1, DisplayFrame::kMaxColumns);
  frame.rows = std::clamp(bios_.Rows(), 1, DisplayFrame::kMaxRows);
  frame.character_height = frame.rows > TextScreen::kRows ? 8 : 16;
  const size_t cells = static_cast<size_t>(frame.columns * frame.rows);
  // Cells are packed by the current width: with 80 columns, row 2 starts at index 160. The rest is
  // blanked so nothing stays from an earlier, larger screen.
  std::memcpy(frame.cells.data(), memory_.At(bios_.TextSegment(), 0), cells * sizeof(ScreenCell));
  std::fill(frame.cells.begin() + static_cast<std::ptrdiff_t>(cells), frame.cells.end(),
            ScreenCell{});
  for (int colour = 0; colour < 16; ++colour) {
    frame.text_colours[colour] = dac_.TextColour(colour);
  }
  frame.border = dac_.Register(0);
  const CursorShape shape = bios_.Cursor();
  // The BIOS counts from 0 and the frame from 1.
  frame.cursor = DisplayCursor{.column = bios_.CursorColumn0() + 1,
                               .row = bios_.CursorRow0() + 1,
                               .start_line = shape.start_line,
                               .end_line = shape.end_line,
                               .visible = shape.Visible()};
}
