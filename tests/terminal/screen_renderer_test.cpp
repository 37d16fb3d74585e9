/*
 * Checks the escape sequences that turn one 80x25 frame into the next. Update() primes a renderer
 * with a first frame and returns just the bytes for the second, so the exact-string tests see
 * differences only. The random test feeds one renderer's output to a virtual terminal, frame after
 * frame, and compares the whole picture, which catches a cell wrongly left out. SetTerminalSize()
 * comes before the first Render(), because cell positions depend on the centred origin.
 */
#include "hosts/terminal/screen_renderer.h"

#include <gtest/gtest.h>

#include <random>

#include "codepage/cp437.h"
#include "tests/terminal/terminal_expect.h"
#include "tests/terminal/virtual_terminal.h"

namespace {

// Spaces in grey on black. Tests start from this frame and change single cells, so an expected
// update holds nothing but what they put in.
DisplayFrame BlankFrame() {
  DisplayFrame frame;
  frame.cells.fill(ScreenCell{.character = ' ', .attribute = 0x07});
  for (int colour = 0; colour < 16; ++colour) {
    // A colour number of 0 to 15 is not an EGA colour itself: it selects a register value, which
    // EgaColour() turns into the colour shown.
    frame.text_colours[colour] = EgaColour(kTextColourRegister[colour]);
  }
  return frame;
}

void Put(DisplayFrame& frame, int column, int row, uint8_t character, uint8_t attribute) {
  // Columns and rows count from 1 as in the escape sequences, cells from 0, row by row: column 10,
  // row 5 is cell 4 * 80 + 9 = 329.
  frame.cells[(row - 1) * TextScreen::kColumns + (column - 1)] =
      ScreenCell{.character = character, .attribute = attribute};
}

// Renders `first`, then returns only the bytes that bring the terminal to `second`.
std::string Update(ColourMode mode, const DisplayFrame& first, const DisplayFrame& second) {
  ScreenRenderer renderer(mode);
  renderer.SetTerminalSize(80, 25);
  std::string out;
  // After this call the renderer takes `first` as what the terminal shows, so the next call sends
  // only differences.
  renderer.Render(first, out);
  out.clear();
  renderer.Render(second, out);
  return out;
}

TEST(ScreenRenderer, SendsOnlyTheChangedCellsAndEachColourOnce) {
  struct Case {
    const char* name = "";
    ColourMode mode = ColourMode::kTrueColour;
    std::vector<std::array<int, 4>> cells;  // column, row, character, attribute
    std::string expected;
    // When off, bit 7 extends the background to 8-15: 0x97 has background 9 and 0xE7 has 14, while
    // with blinking on 0x87 is a blinking cell on background 0.
    bool blink_enabled = true;
  };
  // 0x1E is foreground 14 (255;255;85) on background 1 (0;0;170). An update that draws starts with
  // a cursor move and a full colour setting after reset 0; later cells send just the part that
  // differs, such as the foreground when 0x1E becomes 0x1C. In the gap case the one cell between x
  // and y is written as a space, which leaves the cursor at column 4, and z at column 9 is reached
  // by moving 5 to the right.
  const Case cases[] = {
      {.name = "nothing changed", .cells = {}, .expected = ""},
      {.name = "one cell",
       .cells = {{10, 5, 'A', 0x1E}},
       .expected = "\x1b[5;10H\x1b[0;38;2;255;255;85;48;2;0;0;170mA"},
      {.name = "a run in one colour",
       .cells = {{10, 5, 'A', 0x1E}, {11, 5, 'B', 0x1E}, {12, 5, 'C', 0x1E}},
       .expected = "\x1b[5;10H\x1b[0;38;2;255;255;85;48;2;0;0;170mABC"},
      {.name = "only the foreground changes",
       .cells = {{10, 5, 'A', 0x1E}, {11, 5, 'B', 0x1C}},
       .expected = "\x1b[5;10H\x1b[0;38;2;255;255;85;48;2;0;0;170mA\x1b[38;2;255;85;85mB"},
      {.name = "a short gap in the same colours is rewritten, a long one skipped",
       .cells = {{1, 1, 'x', 0x07}, {3, 1, 'y', 0x07}, {9, 1, 'z', 0x07}},
       .expected = "\x1b[1;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mx y\x1b[5Cz"},
      {.name = "rows apart",
       .cells = {{80, 1, 0xB0, 0x07}, {1, 2, 0x01, 0x07}},
       .expected = "\x1b[1;80H\x1b[0;38;2;170;170;170;48;2;0;0;0m\u2591\x1b[2;1H\u263A"},
      {.name = "blink",
       .cells = {{1, 1, 'b', 0x87}, {2, 1, 'c', 0x07}},
       .expected = "\x1b[1;1H\x1b[0;38;2;170;170;170;48;2;0;0;0;5mb\x1b[25mc"},
      {.name = "blinking off: bit 7 is a bright background (iCE colours)",
       .cells = {{1, 1, 'b', 0x97}, {2, 1, 'c', 0xE7}},
       .expected = "\x1b[1;1H\x1b[0;38;2;170;170;170;48;2;85;85;255mb\x1b[48;2;255;255;85mc",
       .blink_enabled = false},
      {.name = "256 colours",
       .mode = ColourMode::kIndexed256,
       .cells = {{10, 5, 'A', 0x1E}},
       .expected = "\x1b[5;10H\x1b[0;38;5;227;48;5;19mA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayFrame second = BlankFrame();
    second.blink_enabled = c.blink_enabled;
    for (const auto& cell : c.cells) {
      Put(second, cell[0], cell[1], static_cast<uint8_t>(cell[2]), static_cast<uint8_t>(cell[3]));
    }
    EXPECT_EQ(Update(c.mode, BlankFrame(), second), c.expected);
  }
}

TEST(ScreenRenderer, BlankCellsNeedNoForeground) {
  // A space after a coloured letter keeps the pen: only the background shows of it.
  DisplayFrame second = BlankFrame();
  Put(second, 1, 1, 'A', 0x0C);
  // If this space switched the foreground to colour 14, one more sequence would stand before it
  // and another before B.
  Put(second, 2, 1, ' ', 0x0E);
  Put(second, 3, 1, 'B', 0x0C);
  EXPECT_EQ(Update(ColourMode::kTrueColour, BlankFrame(), second),
            "\x1b[1;1H\x1b[0;38;2;255;85;85;48;2;0;0;0mA B");
  // And a blank whose foreground alone changes is no change at all.
  DisplayFrame recoloured = BlankFrame();
  // 0x0F keeps background 0, so the space looks the same as it did in 0x07.
  Put(recoloured, 40, 12, ' ', 0x0F);
  EXPECT_EQ(Update(ColourMode::kTrueColour, BlankFrame(), recoloured), "");
}

TEST(ScreenRenderer, ADacChangeResendsTheCellsOfThatColour) {
  DisplayFrame first = BlankFrame();
  Put(first, 5, 3, 'X', 0x04);  // red on black
  Put(first, 6, 3, 'Y', 0x02);  // green
  DisplayFrame second = first;
  // No cell changes here, only colour 4, which X uses. Comparing characters and attributes alone
  // would miss it. Y uses colour 2 and must not be sent again.
  second.text_colours[4] = DacColour{63, 0, 0};
  EXPECT_EQ(Update(ColourMode::kTrueColour, first, second),
            "\x1b[3;5H\x1b[0;38;2;255;0;0;48;2;0;0;0mX");
}

// Random screens and palettes, each drawn over the last: whatever the renderer leaves out
// must already be on the terminal.
TEST(ScreenRenderer, TerminalAlwaysShowsTheLatestFrame) {
  struct Case {
    const char* name = "";
    ColourMode mode = ColourMode::kTrueColour;
    int columns = 80;
    int rows = 25;
    // Where the screen's top left cell lands: half the spare room plus one, so (120 - 80) / 2 + 1
    // = 21 and (40 - 25) / 2 + 1 = 8. One spare cell, as in 81x26, rounds down to origin 1, and a
    // smaller terminal also starts at 1 and loses the right and bottom edges.
    int origin_column = 1;
    int origin_row = 1;
  };
  const Case cases[] = {
      {.name = "80x25 truecolor"},
      {.name = "120x40 centred, 256 colours",
       .mode = ColourMode::kIndexed256,
       .columns = 120,
       .rows = 40,
       .origin_column = 21,
       .origin_row = 8},
      {.name = "81x26 centred", .columns = 81, .rows = 26},
      {.name = "70x20 clipped", .columns = 70, .rows = 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixed seed gives the same frames on each run, so a failing step can be repeated.
    std::mt19937 random(7);
    ScreenRenderer renderer(c.mode);
    renderer.SetTerminalSize(c.columns, c.rows);
    EXPECT_EQ(renderer.OriginColumn(), c.origin_column);
    EXPECT_EQ(renderer.OriginRow(), c.origin_row);
    VirtualTerminal terminal(c.columns, c.rows);
    // Changed in place and never reset, like the renderer and the terminal, so a mistake in one
    // step stays visible in the following ones.
    DisplayFrame frame = BlankFrame();
    for (int step = 0; step < 60; ++step) {
      const int changes = static_cast<int>(random() % 300);
      for (int i = 0; i < changes; ++i) {
        // Mostly small alphabets, so that runs and gaps of equal colours happen.
        frame.cells[random() % TextScreen::kCells] = ScreenCell{
            .character = static_cast<uint8_t>(random() % 3 == 0 ? ' ' : random() % 256),
            .attribute = static_cast<uint8_t>(random() % 4 == 0 ? random() % 256 : 0x07)};
      }
      // On steps 3, 10, 17 and so on a palette entry changes too, which can alter cells that were
      // not touched.
      if (step % 7 == 3) {
        frame.text_colours[random() % 16] =
            DacColour{static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64),
                      static_cast<uint8_t>(random() % 64)};
      }
      // Only the two larger terminals have border cells to redraw.
      if (step == 40) {
        frame.border = DacColour{10, 20, 30};
      }
      std::string out;
      renderer.Render(frame, out);
      terminal.Feed(out);
      // An unrecognised sequence is reported by itself here, before it could show up as a puzzling
      // cell difference.
      ASSERT_EQ(terminal.unknown, 0) << terminal.last_unknown;
      // An ASSERT inside ExpectShows() returns only from that function; this wrapper ends the test
      // at the first bad step.
      ASSERT_NO_FATAL_FAILURE(ExpectShows(terminal, frame, c.mode, c.origin_column, c.origin_row))
          << "step " << step;
    }
  }
}

TEST(ScreenRenderer, VisibleCursorEndsOnItsCell) {
  ScreenRenderer renderer(ColourMode::kTrueColour);
  renderer.SetTerminalSize(120, 40);
  VirtualTerminal terminal(120, 40);
  DisplayFrame frame = BlankFrame();
  frame.cursor.visible = true;
  frame.cursor.column = 7;
  frame.cursor.row = 22;
  std::string out;
  renderer.Render(frame, out);
  terminal.Feed(out);
  // With the origin at 21, 8, screen column 7 is terminal column 27 and row 22 is row 29.
  EXPECT_EQ(terminal.cursor_column, 20 + 7);
  EXPECT_EQ(terminal.cursor_row, 7 + 22);
  // A move alone is sent; an unchanged frame sends nothing.
  frame.cursor.column = 8;
  out.clear();
  renderer.Render(frame, out);
  EXPECT_EQ(out, "\x1b[29;28H");
  out.clear();
  renderer.Render(frame, out);
  EXPECT_EQ(out, "");
}

TEST(ScreenRenderer, CursorLookSequences) {
  std::string out;
  // Only what differs between the two looks is sent. Shape 3 is the underline and 0 the terminal's
  // default, and the shape goes before ?25h so that the cursor does not appear in its old shape.
  AppendCursorLook(CursorLook{}, CursorLook{.visible = false}, out);
  EXPECT_EQ(out, "\x1b[?25l");
  out.clear();
  AppendCursorLook(CursorLook{.visible = false}, CursorLook{.visible = true, .underline = true},
                   out);
  EXPECT_EQ(out, "\x1b[3 q\x1b[?25h");
  out.clear();
  AppendCursorLook(CursorLook{.visible = true, .underline = true}, CursorLook{}, out);
  EXPECT_EQ(out, "\x1b[0 q");
  out.clear();
  // With no earlier look to compare with, both shape and visibility are sent.
  AppendCursorLook(std::nullopt, CursorLook{}, out);
  EXPECT_EQ(out, "\x1b[0 q\x1b[?25h");
}

}  // namespace
