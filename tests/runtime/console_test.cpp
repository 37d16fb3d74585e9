/*
 * Drives the text console on a simulated PC and reads back what it left in screen memory, the BIOS
 * cursor, the keyboard and the virtual clock. Tests either call Started and use the console object
 * directly, or hand a small program to pc.Run when its exit code matters. Console coordinates
 * count from 1 within the current window, while the BIOS counts from 0 on the whole screen, so
 * several checks convert between them. Keys and waits are scripted on the virtual clock, which
 * makes the times exact.
 */
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/video_bios.h"
#include "tests/support/test_pc.h"
#include "vpc/machine/machine.h"

namespace {

// A screen of dots in attribute 0x1E, so that every cell the console touches shows.
MachineConfig DottedScreen(uint8_t rows = 25) {
  return MachineConfig{.rows = rows, .screen = FilledScreen({'.', 0x1E}, rows)};
}

// Start reads the machine's state, so anything a test wants it to find must be set up before this
// call. The reference belongs to pc and lasts as long as it does.
rt::Console& Started(TestPc& pc) {
  pc.machine.console.Start();
  return pc.machine.console;
}

TEST(Console, WritesWrapAtTheWindowEdgeAndScrollOnlyTheWindow) {
  TestPc pc(DottedScreen());
  rt::Console& console = Started(pc);
  console.SetWindow(10, 5, 14, 7);  // 5 columns, 3 rows
  console.SetTextAttribute(0x4F);
  // Sixteen characters in a window of fifteen cells: ABCDE, FGHIJ and KLMNO fill it, the window
  // scrolls and drops ABCDE, and P begins the new bottom row.
  console.Write("ABCDEFGHIJKLMNOP");

  const std::string dots(80, '.');
  EXPECT_EQ(RowText(pc.machine, 4), dots);
  EXPECT_EQ(RowText(pc.machine, 5), std::string(9, '.') + "FGHIJ" + std::string(66, '.'));
  EXPECT_EQ(RowText(pc.machine, 6), std::string(9, '.') + "KLMNO" + std::string(66, '.'));
  EXPECT_EQ(RowText(pc.machine, 7), std::string(9, '.') + "P    " + std::string(66, '.'));
  EXPECT_EQ(RowText(pc.machine, 8), dots);
  // The four blanks after P carry the text attribute 0x4F, so scrolling fills with the current
  // colours and not with those of the old cells.
  EXPECT_EQ(RowAttributes(pc.machine, 7),
            std::string(9, '\x1E') + std::string(5, '\x4F') + std::string(66, '\x1E'));
  // Relative to the window: column 2, row 3 is screen column 11, row 7.
  EXPECT_EQ(console.CursorColumn(), 2);
  EXPECT_EQ(console.CursorRow(), 3);
}

TEST(Console, LineEndGoesToTheWindowsFirstColumnAndScrollsOnTheBottomRow) {
  TestPc pc(MachineConfig{
      .cursor_column = 30, .cursor_row = 24, .screen = Cells({"top row", "second row"}, 0x07)});
  rt::Console& console = Started(pc);
  // From row 24 this goes to row 25, the last, without a scroll.
  console.WriteLineEnd();
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 25);
  EXPECT_EQ(RowText(pc.machine, 1).substr(0, 7), "top row");  // no scroll yet

  // Changed before the scroll so that the fresh bottom row can be told from the old cells by its
  // attribute.
  console.SetTextAttribute(0x30);
  console.WriteChar('x');
  console.WriteLineEnd();
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 25);
  EXPECT_EQ(RowText(pc.machine, 1).substr(0, 10), "second row");
  // The x was written on row 25 and moved up with the scroll.
  EXPECT_EQ(RowText(pc.machine, 24), "x" + std::string(79, ' '));
  EXPECT_EQ(RowText(pc.machine, 25), std::string(80, ' '));
  EXPECT_EQ(RowAttributes(pc.machine, 25), std::string(80, '\x30'));
}

TEST(Console, WritingTheLastCellScrollsTheWholeScreen) {
  TestPc pc(MachineConfig{.cursor_column = 80, .cursor_row = 25, .screen = Cells({"gone"})});
  rt::Console& console = Started(pc);
  // The scroll comes with the character that fills the last cell, not with the next one, so Z is
  // found on row 24 straight away.
  console.WriteChar('Z');
  EXPECT_EQ(RowText(pc.machine, 24), std::string(79, ' ') + "Z");
  EXPECT_EQ(RowText(pc.machine, 1), std::string(80, ' '));
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 25);
}

TEST(Console, ControlCodesAreGlyphsLikeAnyOtherCharacter) {
  TestPc pc(DottedScreen());
  rt::Console& console = Started(pc);
  const uint8_t codes[] = {13, 10, 7, 8, 0, 255};
  // The length is given explicitly because one of the codes is 0, which would end a C string.
  console.Write(ShortString(codes, sizeof codes));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pc.machine.CellAt(1 + i, 1).character, codes[i]) << i;
  }
  // Six codes move the cursor six columns, so neither the carriage return nor the backspace moved
  // it back.
  EXPECT_EQ(console.CursorColumn(), 7);
  EXPECT_EQ(console.CursorRow(), 1);
}

// The result is (attribute & 0x70) | (colour & 0x0F). For 0x9E with colour 4 the background 0x10
// stays, the blink bit 0x80 goes and 4 comes in: 0x14.
TEST(Console, TextColourKeepsBackgroundClearsBlinkTakesForeground) {
  struct Case {
    uint8_t attribute;
    uint8_t colour;
    uint8_t expected;
  };
  const Case cases[] = {
      {.attribute = 0x07, .colour = 12, .expected = 0x0C},
      {.attribute = 0x9E, .colour = 4, .expected = 0x14},
      {.attribute = 0xF0, .colour = 15, .expected = 0x7F},
      {.attribute = 0x3A, .colour = 0x1C, .expected = 0x3C},  // high bits of the colour dropped
  };
  TestPc pc;
  rt::Console& console = Started(pc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    console.SetTextAttribute(c.attribute);
    console.SetTextColor(c.colour);
    EXPECT_EQ(console.TextAttribute(), c.expected);
  }
}

TEST(Console, MoveCursorIsWindowRelativeAndIgnoresPositionsOutsideIt) {
  struct Case {
    const char* name;
    uint8_t column;
    uint8_t row;
    bool applied;
  };
  const Case cases[] = {
      {.name = "top left", .column = 1, .row = 1, .applied = true},
      {.name = "bottom right", .column = 21, .row = 6, .applied = true},
      {.name = "column 0", .column = 0, .row = 3, .applied = false},
      {.name = "row 0", .column = 3, .row = 0, .applied = false},
      {.name = "right of the window", .column = 22, .row = 3, .applied = false},
      {.name = "below the window", .column = 3, .row = 7, .applied = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    rt::Console& console = Started(pc);
    // Columns 30 to 50 and rows 10 to 15 make 21 columns by 6 rows, so (21, 6) is the last place
    // inside.
    console.SetWindow(30, 10, 50, 15);
    // A known place to start from: a refused move must leave the cursor here, at (4, 2).
    console.MoveCursor(4, 2);
    console.MoveCursor(c.column, c.row);
    const uint8_t column = c.applied ? c.column : 4;
    const uint8_t row = c.applied ? c.row : 2;
    EXPECT_EQ(console.CursorColumn(), column);
    EXPECT_EQ(console.CursorRow(), row);
    // The window's edge and the column both count from 1 and the BIOS from 0, hence the 2: column
    // 4 in a window starting at 30 is BIOS column 32.
    EXPECT_EQ(pc.machine.bios.CursorColumn0(), 30 + column - 2);
    EXPECT_EQ(pc.machine.bios.CursorRow0(), 10 + row - 2);
  }
}

TEST(Console, SetWindowIgnoresWhatDoesNotFitTheScreen) {
  struct Case {
    const char* name;
    uint8_t rows;
    uint8_t left, top, right, bottom;
    bool applied;
  };
  const Case cases[] = {
      {.name = "whole screen",
       .rows = 25,
       .left = 1,
       .top = 1,
       .right = 80,
       .bottom = 25,
       .applied = true},
      {.name = "one cell",
       .rows = 25,
       .left = 7,
       .top = 9,
       .right = 7,
       .bottom = 9,
       .applied = true},
      {.name = "50 rows on 25",
       .rows = 25,
       .left = 1,
       .top = 1,
       .right = 80,
       .bottom = 50,
       .applied = false},
      {.name = "50 rows on 50",
       .rows = 50,
       .left = 1,
       .top = 1,
       .right = 80,
       .bottom = 50,
       .applied = true},
      {.name = "81 columns",
       .rows = 25,
       .left = 1,
       .top = 1,
       .right = 81,
       .bottom = 25,
       .applied = false},
      {.name = "left 0",
       .rows = 25,
       .left = 0,
       .top = 1,
       .right = 10,
       .bottom = 5,
       .applied = false},
      {.name = "top 0",
       .rows = 25,
       .left = 1,
       .top = 0,
       .right = 10,
       .bottom = 5,
       .applied = false},
      {.name = "left past right",
       .rows = 25,
       .left = 11,
       .top = 1,
       .right = 10,
       .bottom = 5,
       .applied = false},
      {.name = "top past bottom",
       .rows = 25,
       .left = 1,
       .top = 6,
       .right = 10,
       .bottom = 5,
       .applied = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc(MachineConfig{.rows = c.rows});
    rt::Console& console = Started(pc);
    // A window and a cursor unlike the defaults, so that a refusal can be seen to keep both and
    // not merely to reset them.
    console.SetWindow(3, 4, 60, 20);
    console.MoveCursor(5, 6);
    console.SetWindow(c.left, c.top, c.right, c.bottom);
    if (c.applied) {
      // Compared as one vector so that a failure prints all four edges; the extra parentheses keep
      // the commas from splitting the macro's arguments.
      EXPECT_EQ((std::vector<int>{console.WindowLeft(), console.WindowTop(), console.WindowRight(),
                                  console.WindowBottom()}),
                (std::vector<int>{c.left, c.top, c.right, c.bottom}));
      // A window that is taken also sends the cursor to its top left cell, whatever place it had
      // before.
      EXPECT_EQ(pc.machine.bios.CursorColumn0(), c.left - 1);
      EXPECT_EQ(pc.machine.bios.CursorRow0(), c.top - 1);
    } else {
      EXPECT_EQ((std::vector<int>{console.WindowLeft(), console.WindowTop(), console.WindowRight(),
                                  console.WindowBottom()}),
                (std::vector<int>{3, 4, 60, 20}));
      EXPECT_EQ(console.CursorColumn(), 5);
      EXPECT_EQ(console.CursorRow(), 6);
    }
  }
}

TEST(Console, StartTakesTheAttributeUnderTheCursorWithoutBlink) {
  std::vector<ScreenCell> screen = FilledScreen({' ', 0x07});
  // Cells lie row by row, 80 to a row, counted from 0.
  screen[2 * 80 + 4] = ScreenCell{'q', 0x9C};  // column 5, row 3
  TestPc pc(MachineConfig{.cursor_column = 5, .cursor_row = 3, .screen = screen});
  rt::Console& console = Started(pc);
  // 0x9C without its top bit, the blink bit, is 0x1C.
  EXPECT_EQ(console.TextAttribute(), 0x1C);
  // Checking for Ctrl-Break is on from the start; a program has to switch it off itself.
  EXPECT_TRUE(console.BreakCheck());
  EXPECT_EQ(console.CursorColumn(), 5);
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(pc.machine.CellAt(5, 3), (ScreenCell{'q', 0x9C}));  // nothing written
}

// Modes 0 to 3 and 7 are text modes and stay as they are, 0 and 1 with 40 columns. From a graphics
// mode Start goes to mode 3, which clears the screen, so the attribute under the cursor is then
// the plain 0x07.
TEST(Console, StartKeepsTextModesAndSetsMode3OtherwiseAndTheWindowIsTheScreen) {
  struct Case {
    uint8_t mode;
    uint8_t rows;
    uint8_t mode_after;
    int right;
    int bottom;
    bool screen_kept;
  };
  const Case cases[] = {
      {.mode = 3, .rows = 25, .mode_after = 3, .right = 80, .bottom = 25, .screen_kept = true},
      {.mode = 3, .rows = 50, .mode_after = 3, .right = 80, .bottom = 50, .screen_kept = true},
      {.mode = 2, .rows = 25, .mode_after = 2, .right = 80, .bottom = 25, .screen_kept = true},
      {.mode = 1, .rows = 25, .mode_after = 1, .right = 40, .bottom = 25, .screen_kept = true},
      {.mode = 0, .rows = 25, .mode_after = 0, .right = 40, .bottom = 25, .screen_kept = true},
      {.mode = 7, .rows = 25, .mode_after = 7, .right = 80, .bottom = 25, .screen_kept = true},
      {.mode = 4, .rows = 25, .mode_after = 3, .right = 80, .bottom = 25, .screen_kept = false},
      {.mode = 0x12, .rows = 25, .mode_after = 3, .right = 80, .bottom = 25, .screen_kept = false},
      {.mode = 0x13, .rows = 25, .mode_after = 3, .right = 80, .bottom = 25, .screen_kept = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TestPc pc(MachineConfig{
        .video_mode = c.mode, .rows = c.rows, .cursor_column = 3, .screen = Cells({"DOS>"}, 0x2A)});
    rt::Console& console = Started(pc);
    EXPECT_EQ(pc.machine.bios.VideoMode(), c.mode_after);
    EXPECT_EQ(console.WindowLeft(), 1);
    EXPECT_EQ(console.WindowTop(), 1);
    EXPECT_EQ(console.WindowRight(), c.right);
    EXPECT_EQ(console.WindowBottom(), c.bottom);
    if (c.screen_kept) {
      EXPECT_EQ(RowText(pc.machine, 1).substr(0, 4), "DOS>");
      EXPECT_EQ(console.TextAttribute(), 0x2A);
    } else {
      EXPECT_EQ(RowText(pc.machine, 1), std::string(80, ' '));
      EXPECT_EQ(console.TextAttribute(), 0x07);
      EXPECT_EQ(console.CursorColumn(), 1);
    }
  }
}

// How many rows the screen has, as the run-time reads the BIOS's rows byte: one more than
// it says, and 25 where it says 0, as the CGA's and the MDA's BIOS leave it (they keep no
// such byte). The window is the whole screen, a window past its bottom is refused, and a
// line end on the window's last row scrolls.
TEST(Console, TheBiosRowsByteGivesTheScreensRows) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint8_t rows;       // the screen the machine starts with
    uint8_t rows_byte;  // what 0040:0084 holds then
    int bottom;
  };
  const Case cases[] = {
      {.name = "a VGA's 25 rows", .mode = 3, .rows = 25, .rows_byte = 24, .bottom = 25},
      {.name = "a VGA's 50 rows", .mode = 3, .rows = 50, .rows_byte = 49, .bottom = 50},
      {.name = "no rows byte, colour", .mode = 3, .rows = 25, .rows_byte = 0, .bottom = 25},
      {.name = "no rows byte, monochrome", .mode = 7, .rows = 25, .rows_byte = 0, .bottom = 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc(MachineConfig{
        .video_mode = c.mode, .rows = c.rows, .cursor_row = 25, .screen = Cells({"top"})});
    // Written after the machine is built and before Start, which reads it.
    pc.machine.memory.SetByte(Segment::kBiosData, BiosData::kRowsMinusOne, c.rows_byte);
    rt::Console& console = Started(pc);
    EXPECT_EQ(console.WindowBottom(), c.bottom);
    EXPECT_EQ(console.WindowRight(), 80);
    console.WriteLineEnd();
    // The cursor begins on row 25. That is the last of 25 rows, where a line end scrolls and
    // stays, but the middle of 50, where it simply moves down.
    EXPECT_EQ(console.CursorRow(), c.bottom == 25 ? 25 : 26);
    EXPECT_EQ(RowText(pc.machine, 1).substr(0, 3), c.bottom == 25 ? "   " : "top")
        << "scrolled only on the last row";
    // On the 50-row screen this window fits and is taken, and it ends on the same row as before,
    // so one expectation serves both outcomes.
    console.SetWindow(1, 1, 80, 50);
    EXPECT_EQ(console.WindowBottom(), c.bottom) << "a window past the bottom is refused";
  }
}

TEST(Console, Mode7WritesTheMonochromeSegment) {
  TestPc pc(MachineConfig{.video_mode = 7, .screen = Cells({"mono"}, 0x70)});
  rt::Console& console = Started(pc);
  EXPECT_EQ(pc.machine.ActiveTextSegment(), Segment::kMonoText);
  console.MoveCursor(1, 2);
  console.Write("hi");
  // A row is 80 cells of two bytes, so offset 160 is the first cell of row 2. The next character
  // is at 162, with the attribute of the first between them.
  EXPECT_EQ(*pc.machine.memory.At(Segment::kMonoText, 160), 'h');
  EXPECT_EQ(*pc.machine.memory.At(Segment::kMonoText, 162), 'i');
  // The same place in the colour segment stays untouched.
  EXPECT_EQ(*pc.machine.memory.At(Segment::kColourText, 160), 0);
  EXPECT_EQ(RowText(pc.machine, 1).substr(0, 4), "mono");
  EXPECT_EQ(RowText(pc.machine, 2).substr(0, 2), "hi");
}

TEST(Console, FiftyRowScreenScrollsAtRowFifty) {
  TestPc pc(MachineConfig{.rows = 50, .cursor_row = 25, .screen = Cells({"first"})});
  rt::Console& console = Started(pc);
  console.WriteLineEnd();
  EXPECT_EQ(console.CursorRow(), 26);
  console.MoveCursor(80, 50);
  // A fills the last cell and scrolls the screen, which lifts it to row 49; B then lands in the
  // first column of row 50.
  console.Write("AB");
  EXPECT_EQ(RowText(pc.machine, 48), std::string(80, ' '));
  EXPECT_EQ(RowText(pc.machine, 49), std::string(79, ' ') + "A");
  EXPECT_EQ(RowText(pc.machine, 50), "B" + std::string(79, ' '));
  EXPECT_NE(RowText(pc.machine, 1).substr(0, 5), "first");
  // The cells lie row after row in the colour segment, 160 bytes a row.
  EXPECT_EQ(*pc.machine.memory.At(Segment::kColourText, 49 * 160), 'B');
}

// Records what the console tells the host, in order.
class RecordingHooks : public HostHooks {
 public:
  // Notes the request and nothing more; the time itself is passed elsewhere.
  void BeforeWait(uint16_t delay_ms) override {
    events.push_back("wait " + std::to_string(delay_ms));
  }
  void BeforeKeyTest() override { events.push_back("key test"); }
  void BeforeConsoleOutput() override { events.push_back("output"); }
  void AfterConsoleChar(uint8_t character, uint8_t attribute) override {
    events.push_back(std::string("char ") + static_cast<char>(character) + " " +
                     std::to_string(attribute));
  }
  void AfterConsoleLineEnd() override { events.push_back("line end"); }
  void ProgramEnded(int exit_code) override {
    events.push_back("end " + std::to_string(exit_code));
  }
  std::vector<std::string> events;
};

TEST(Console, TellsTheHostEachCharacterLineEndWaitAndKeyTest) {
  TestPc pc;
  RecordingHooks hooks;
  int exit_code = -1;
  {
    // The hooks are attached for this block. Run has to finish inside it, or the closing "end 0"
    // would not be recorded, and hooks is declared outside so that it outlives the attachment.
    const ScopedHostHooks listening(pc.machine.host_hooks, hooks);
    exit_code = pc.Run([] {
      console::SetTextAttribute(0x1F);
      console::Write("ab");
      console::WriteLineEnd();
      console::Wait(0);
      console::Wait(7);
      console::KeyWaiting();
    });
  }
  EXPECT_EQ(exit_code, 0);
  // "output" comes before every single character and not once per Write. The attribute appears in
  // decimal: 0x1F is 31.
  EXPECT_EQ(hooks.events,
            (std::vector<std::string>{"output", "char a 31", "output", "char b 31", "output",
                                      "line end", "wait 0", "wait 7", "key test", "end 0"}));
}

TEST(Console, WaitsAddUpExactlyOnTheVirtualClock) {
  TestPc pc;
  rt::Console& console = Started(pc);
  console.Wait(0);
  EXPECT_EQ(pc.clock.NowUs(), 0u);
  uint64_t expected_us = 0;
  for (int i = 0; i < 600; ++i) {
    // Uneven waits, 86 of 20 ms and 514 of 5 ms, 4290 ms together; any rounding per wait would add
    // up to a visible error.
    const uint16_t delay_ms = static_cast<uint16_t>(i % 7 == 0 ? 20 : 5);
    console.Wait(delay_ms);
    expected_us += delay_ms * 1000u;
  }
  EXPECT_EQ(pc.clock.NowUs(), expected_us);
}

// A wait runs to the previous deadline plus its own length, so work done between two waits does
// not slow the program down. After a long delay it counts from the present instead, which avoids a
// burst of waits that return at once.
TEST(Console, WaitCountsFromTheLastDeadlineWhileTheProgramKeepsUp) {
  TestPc pc;
  rt::Console& console = Started(pc);
  pc.clock.AdvanceUs(1'000'000);
  console.Wait(10);  // first wait counts from now
  EXPECT_EQ(pc.clock.NowUs(), 1'010'000u);
  pc.clock.AdvanceUs(3'000);  // work between waits: absorbed by the next one
  // The deadline is 1,010,000 + 10,000; after 3,000 of work this waits another 7,000.
  console.Wait(10);
  EXPECT_EQ(pc.clock.NowUs(), 1'020'000u);
  pc.clock.AdvanceUs(12'000);  // longer than the wait itself: it returns at once
  // The deadline, 1,030,000, has already passed at 1,032,000, so the clock does not move.
  console.Wait(10);
  EXPECT_EQ(pc.clock.NowUs(), 1'032'000u);
  EXPECT_EQ(console.CursorColumn(), 1);
  pc.clock.AdvanceUs(200'000);  // fallen behind: start afresh from now
  // The next deadline would be 1,040,000, but the clock is at 1,232,000. Counting afresh gives
  // 1,242,000.
  console.Wait(10);
  EXPECT_EQ(pc.clock.NowUs(), 1'242'000u);
}

TEST(Console, KeyWaitingLooksWithoutTakingTheKey) {
  TestPc pc;
  // The key arrives at 30 ms: after the first wait, which ends at 20, and before the second ends
  // at 40.
  ScriptedKeys keys(pc.machine, {ScriptedKeys::Char(30, 'k', 0x25)});
  rt::Console& console = Started(pc);
  EXPECT_FALSE(console.KeyWaiting());
  console.Wait(20);
  EXPECT_FALSE(console.KeyWaiting());
  console.Wait(20);
  EXPECT_TRUE(console.KeyWaiting());
  // Asked twice to show that the first look left the key in the buffer.
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(pc.machine.keyboard.Count(), 1);
  // The scan code 0x25 is in the high byte and the character, 0x6B for k, in the low one.
  EXPECT_EQ(pc.machine.keyboard.Peek(), 0x256B);
  EXPECT_EQ(keys.KeyTests(), 4);
  EXPECT_EQ(keys.Waits(), 2);
  EXPECT_EQ(keys.WaitedMs(), 40u);
}

TEST(Console, CtrlBreakWithTheCheckOnEndsTheProgramWith255AfterCaretC) {
  TestPc pc(MachineConfig{.cursor_column = 10, .cursor_row = 4});
  // Pressed at 15 ms, in the middle of the second wait, which still runs to its end.
  ScriptedKeys keys(pc.machine, {ScriptedKeys::CtrlBreak(15)});
  const int exit_code = pc.Run([] {
    for (int i = 0; i < 10; ++i) {
      console::Wait(10);
    }
    // Must not be reached: the program ends from inside a wait.
    console::Write("never");
  });
  EXPECT_EQ(exit_code, 255);
  EXPECT_EQ(keys.ExitCode(), 255);
  // The mark goes where the cursor stood, column 10, and a line end follows it, which puts the
  // cursor at the start of row 5.
  EXPECT_EQ(RowText(pc.machine, 4), std::string(9, ' ') + "^C" + std::string(69, ' '));
  EXPECT_EQ(pc.machine.console.CursorColumn(), 1);
  EXPECT_EQ(pc.machine.console.CursorRow(), 5);
  EXPECT_FALSE(pc.machine.keyboard.BreakFlag());
  EXPECT_EQ(keys.Waits(), 3);  // the third, at 20 ms, saw it
  // The third wait ends the program before any of its own 10 ms pass.
  EXPECT_EQ(pc.clock.NowUs(), 20'000u);
}

TEST(Console, CtrlBreakWithTheCheckOffOnlyLeavesTheZeroWord) {
  TestPc pc;
  ScriptedKeys keys(pc.machine, {ScriptedKeys::Char(0, 'a'), ScriptedKeys::CtrlBreak(5)});
  const int exit_code = pc.Run([] {
    console::SetBreakCheck(false);
    // The key a comes first and is not zero, so the loop goes on until the break's zero word is at
    // the front. Peek is reached when a key is waiting, thanks to the order of the two conditions.
    while (!console::KeyWaiting() || Machine::Current().keyboard.Peek() != 0) {
      console::Wait(1);
    }
    console::Write("went on");
    console::SetBreakCheck(true);
    console::Write("!");  // the break was taken care of: nothing more happens
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(RowText(pc.machine, 1).substr(0, 8), "went on!");
  // One entry is left, the zero word: the break emptied the buffer, and the a with it.
  EXPECT_EQ(pc.machine.keyboard.Count(), 1);
  EXPECT_EQ(pc.machine.keyboard.Peek(), 0);
  EXPECT_FALSE(pc.machine.keyboard.BreakFlag());
}

}  // namespace
