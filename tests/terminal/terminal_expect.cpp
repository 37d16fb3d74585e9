/*
 * Works out from a frame of the virtual PC what each terminal cell should hold and compares cell
 * by cell. Expected colours depend on the colour mode, so the caller passes the one the session
 * draws in.
 */
#include "tests/terminal/terminal_expect.h"

#include "codepage/cp437.h"

TermColour ExpectedColour(const DacColour& dac, ColourMode mode) {
  const Rgb rgb = ToRgb(dac);
  return mode == ColourMode::kTrueColour ? TermColour::Rgb(rgb.red, rgb.green, rgb.blue)
                                         : TermColour::Indexed(Nearest256(rgb));
}

// The ASSERT checks return at the first mismatch, so a bad frame reports one cell, as column,row.
void ExpectShows(const VirtualTerminal& terminal,
                 const DisplayFrame& frame,
                 ColourMode mode,
                 int origin_column,
                 int origin_row) {
  for (int row = 1; row <= terminal.Rows(); ++row) {
    for (int column = 1; column <= terminal.Columns(); ++column) {
      const TermCell& shown = terminal.At(column, row);
      // With origin column 21, terminal column 21 is screen column 1 and column 100 is 80; column
      // 101 gives 81, which is border.
      const int screen_column = column - origin_column + 1;
      const int screen_row = row - origin_row + 1;
      if (screen_column < 1 || screen_column > 80 || screen_row < 1 || screen_row > 25) {
        ASSERT_EQ(static_cast<uint32_t>(shown.character), uint32_t{' '}) << column << "," << row;
        ASSERT_EQ(shown.background, ExpectedColour(frame.border, mode)) << column << "," << row;
        continue;
      }
      // Cells lie row by row from index 0: row 2, column 3 is 80 + 2 = 82.
      const ScreenCell cell = frame.cells[(screen_row - 1) * 80 + (screen_column - 1)];
      ASSERT_EQ(static_cast<uint32_t>(shown.character),
                static_cast<uint32_t>(cp437::kToUnicode[cell.character]))
          << column << "," << row;
      ASSERT_EQ(shown.background, ExpectedColour(frame.text_colours[cell.Background()], mode))
          << column << "," << row;
      // These show no ink, so a differing foreground or blink would be invisible; character and
      // background are still compared above.
      const bool blank = cell.character == ' ' || cell.character == 0 || cell.character == 0xFF;
      if (!blank) {
        ASSERT_EQ(shown.foreground, ExpectedColour(frame.text_colours[cell.Foreground()], mode))
            << column << "," << row;
        ASSERT_EQ(shown.blink, cell.Blink()) << column << "," << row;
      }
    }
  }
}

DisplayFrame FrameOf(const Machine& machine) {
  return machine.display.Frame();
}
