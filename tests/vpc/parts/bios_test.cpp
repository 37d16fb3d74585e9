/*
 * Drives the simulated video BIOS as a program would, by loading registers and raising interrupt
 * 10h, and checks the outcome in three places: the accessors of Bios, the BIOS data area and the
 * cells in text memory. A fresh TestPc supplies the start state for each test or table case.
 * Positions passed to the BIOS count from 0, while the config, CellAt and the row helpers count
 * from 1.
 */
#include "vpc/parts/bios.h"

#include <gtest/gtest.h>

#include "pc/video_bios.h"
#include "tests/support/test_pc.h"
#include "vpc/machine/machine.h"

namespace {

// The high byte of ax selects the BIOS function. The registers come back by value as the handler
// left them, so a test can read the results of the get functions.
Registers Call(Bios& bios, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r{.ax = ax, .bx = bx, .cx = cx, .dx = dx};
  bios.Interrupt10(r);
  return r;
}

TEST(Bios, CursorShapeGoesIntoTheDataArea) {
  TestPc pc;
  Bios& bios = pc.machine.bios;
  Call(bios, 0x0100, 0, 0x0E00);  // start 14, end 0: hidden
  EXPECT_EQ(bios.Cursor(), (CursorShape{.start_line = 14, .end_line = 0}));
  EXPECT_FALSE(bios.Cursor().Visible());
  EXPECT_EQ(pc.machine.memory.Byte(Segment::kBiosData, BiosData::kCursorEndLine), 0);
  EXPECT_EQ(pc.machine.memory.Byte(Segment::kBiosData, BiosData::kCursorStartLine), 14);
  Call(bios, 0x0100, 0, 0x0607);
  EXPECT_EQ(bios.Cursor(), (CursorShape{.start_line = 6, .end_line = 7}));
  EXPECT_TRUE(bios.Cursor().Visible());
  // Bit 5 of the start line (0x20) hides the cursor even though the end line is valid.
  EXPECT_FALSE((CursorShape{.start_line = 0x20, .end_line = 7}).Visible());
}

TEST(Bios, SetAndGetCursorPositionOfPageZero) {
  TestPc pc;
  Bios& bios = pc.machine.bios;
  Call(bios, 0x0200, 0, 0, 0x1833);  // row 24, column 51
  EXPECT_EQ(bios.CursorColumn0(), 51);
  EXPECT_EQ(bios.CursorRow0(), 24);
  const Registers r = Call(bios, 0x0300);
  EXPECT_EQ(r.dx, 0x1833);
  EXPECT_EQ(r.cx, 0x0607);
  Call(bios, 0x0200, 0x0100, 0, 0x0101);  // page 1 keeps its own position
  EXPECT_EQ(bios.CursorColumn0(), 51);
}

TEST(Bios, GetVideoModeReportsModeColumnsAndPage) {
  struct Case {
    uint8_t mode;
    uint16_t ax;
  };
  // AH holds the columns and AL the mode: 0x50 is 80 columns, 0x28 is 40.
  const Case cases[] = {{.mode = 3, .ax = 0x5003},
                        {.mode = 7, .ax = 0x5007},
                        {.mode = 1, .ax = 0x2801},
                        {.mode = 0x13, .ax = 0x2813}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TestPc pc(MachineConfig{.video_mode = c.mode});
    // BX goes in as 0xFFFF, so a zero BH shows that the handler wrote the page number.
    const Registers r = Call(pc.machine.bios, 0x0F00, 0xFFFF);
    EXPECT_EQ(r.ax, c.ax);
    EXPECT_EQ(r.bh(), 0);
  }
}

TEST(Bios, SetModeClearsTheScreenHomesTheCursorAndComesBackWith25Rows) {
  TestPc pc(MachineConfig{.video_mode = 3,
                          .rows = 50,
                          .cursor_column = 9,
                          .cursor_row = 40,
                          .screen = FilledScreen({'#', 0x4E}, 50)});
  Bios& bios = pc.machine.bios;
  Call(bios, 0x0007);
  EXPECT_EQ(bios.VideoMode(), 7);
  EXPECT_EQ(bios.Rows(), 25);
  EXPECT_EQ(bios.Columns(), 80);
  EXPECT_EQ(bios.CursorColumn0(), 0);
  EXPECT_EQ(bios.CursorRow0(), 0);
  EXPECT_EQ(bios.TextSegment(), Segment::kMonoText);
  EXPECT_EQ(pc.machine.CellAt(80, 25), (ScreenCell{' ', 0x07}));

  Call(bios, 0x0003);
  EXPECT_EQ(bios.TextSegment(), Segment::kColourText);
  // Row 50 lies below the 25 rows now in use, yet its '#' cells from the start screen must be gone
  // too.
  for (int row : {1, 25, 50}) {
    EXPECT_EQ(RowText(pc.machine, row), std::string(80, ' ')) << row;
    EXPECT_EQ(RowAttributes(pc.machine, row), std::string(80, '\x07')) << row;
  }
}

TEST(Bios, SetModeWithBitSevenKeepsVideoMemory) {
  TestPc pc(MachineConfig{.screen = Cells({"kept"})});
  // 0x83 is mode 3 with bit 7 set; the flag is not part of the mode reported afterwards.
  Call(pc.machine.bios, 0x0083);
  EXPECT_EQ(pc.machine.bios.VideoMode(), 3);
  EXPECT_EQ(RowText(pc.machine, 1).substr(0, 4), "kept");
}

TEST(Bios, TeletypeKeepsCellAttributesActsOnControlsAndScrollsTheScreen) {
  std::vector<ScreenCell> screen = Cells({"top"}, 0x07);
  std::vector<ScreenCell> bottom = Cells({"abcdef"}, 0x5A);
  // Pads the screen to 24 full rows so that the appended row lands on row 25.
  screen.resize(24 * 80, ScreenCell{});
  screen.insert(screen.end(), bottom.begin(), bottom.end());
  TestPc pc(MachineConfig{.cursor_column = 1, .cursor_row = 25, .screen = screen});
  Bios& bios = pc.machine.bios;
  // X and Y fill columns 0 and 1, the backspace steps back to column 1, Z replaces Y and the bell
  // prints nothing. That leaves "XZcdef" with the cursor at column 2.
  for (uint8_t c : {'X', 'Y', '\b', 'Z', '\a'}) {
    Call(bios, static_cast<uint16_t>(0x0E00 | c));
  }
  EXPECT_EQ(RowText(pc.machine, 25).substr(0, 6), "XZcdef");
  EXPECT_EQ(RowAttributes(pc.machine, 25).substr(0, 2), "\x5A\x5A");
  EXPECT_EQ(bios.CursorColumn0(), 2);
  bios.Teletype('\r');
  // A line feed on the last row scrolls the screen up, and the new blank row has the 0x5A of the
  // old bottom row.
  bios.Teletype('\n');
  EXPECT_EQ(RowText(pc.machine, 1).substr(0, 3), "   ");  // "top" scrolled away
  EXPECT_EQ(RowText(pc.machine, 24).substr(0, 6), "XZcdef");
  EXPECT_EQ(RowText(pc.machine, 25), std::string(80, ' '));
  EXPECT_EQ(RowAttributes(pc.machine, 25), std::string(80, '\x5A'));
  EXPECT_EQ(bios.CursorColumn0(), 0);
  EXPECT_EQ(bios.CursorRow0(), 24);
  // Column 79 is the last one, so the character wraps the cursor to the start of the next row,
  // without a scroll.
  bios.SetCursorPosition0(79, 3);
  bios.Teletype('!');
  EXPECT_EQ(pc.machine.CellAt(80, 4).character, '!');
  EXPECT_EQ(bios.CursorColumn0(), 0);
  EXPECT_EQ(bios.CursorRow0(), 4);
}

}  // namespace
