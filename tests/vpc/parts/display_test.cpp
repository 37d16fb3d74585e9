/*
 * Checks the picture that Display makes out of the machine's state. The tests set up text memory,
 * DAC registers and the cursor shape, then take a DisplayFrame and compare its cells, colours,
 * font height and cursor. The frame has to be taken after those changes for them to appear in it.
 * A separate test covers ScopedHostHooks, which puts a listener on the machine for the length of a
 * scope.
 */
#include "vpc/parts/display.h"

#include <gtest/gtest.h>

#include "pc/video_bios.h"
#include "tests/support/test_pc.h"
#include "vpc/parts/bios.h"

namespace {

TEST(Display, FrameHoldsCellsColoursThroughTheAttributeControllerAndTheCursor) {
  MachineConfig config;
  config.cursor_column = 7;
  config.cursor_row = 22;
  config.screen = Cells({"A", "", "   \xC4"}, 0x9E);
  TestPc pc(config);
  // Text colour 6 is shown through DAC register 20, not 6.
  pc.machine.dac.SetRegister(20, DacColour{1, 2, 3});
  // Bright red in register 6 would show up below if the colour number were used directly as the
  // register number.
  pc.machine.dac.SetRegister(6, DacColour{63, 0, 0});
  pc.machine.dac.SetRegister(0, DacColour{4, 5, 6});
  // Offset 1 is the attribute of the first cell. In 0x96 the low four bits give foreground 6, the
  // next three background 1, and the top bit is blink.
  pc.machine.memory.SetByte(Segment::kColourText, 1, 0x96);

  const DisplayFrame frame = pc.machine.display.Frame();
  EXPECT_EQ(frame.rows, 25);
  EXPECT_EQ(frame.columns, 80);
  EXPECT_EQ(frame.character_height, 16);
  EXPECT_EQ(frame.Cell(1, 1), (ScreenCell{'A', 0x96}));
  EXPECT_EQ(frame.Cell(4, 3), (ScreenCell{0xC4, 0x9E}));
  EXPECT_EQ(frame.Foreground(frame.Cell(1, 1)), (DacColour{1, 2, 3}));
  EXPECT_EQ(frame.Background(frame.Cell(1, 1)), (DacColour{0, 0, 42}));
  EXPECT_EQ(frame.border, (DacColour{4, 5, 6}));
  EXPECT_TRUE(frame.blink_enabled);
  // The BIOS's underline, lines 6-7, as the VGA shows it on 16 lines.
  EXPECT_EQ(
      frame.cursor,
      (DisplayCursor{.column = 7, .row = 22, .start_line = 13, .end_line = 14, .visible = true}));
}

TEST(Display, FiftyRowsUseTheEightLineFontAndAHiddenCursorShows) {
  MachineConfig config;
  config.rows = 50;
  config.screen = FilledScreen(ScreenCell{'x', 0x1F}, 50);
  TestPc pc(config);
  Registers hide;
  hide.set_ah(0x01);
  // Bit 5 of CH switches the cursor off, whatever the line numbers are.
  hide.set_ch(0x20);
  hide.set_cl(0x00);
  pc.machine.bios.Interrupt10(hide);

  const DisplayFrame frame = pc.machine.display.Frame();
  EXPECT_EQ(frame.rows, 50);
  // The height follows from the rows: 400 scan lines over 50 rows give 8, over 25 rows 16.
  EXPECT_EQ(frame.character_height, 8);
  EXPECT_EQ(frame.Cell(80, 50), (ScreenCell{'x', 0x1F}));
  EXPECT_FALSE(frame.cursor.visible);
}

TEST(Display, MonochromeModeShowsTheMonochromeSegment) {
  MachineConfig config;
  config.video_mode = 7;
  config.screen = Cells({"mono"}, 0x01);
  TestPc pc(config);
  // A decoy in the colour segment: the frame must show 'm' in this cell, not 'c'.
  pc.machine.memory.SetByte(Segment::kColourText, 0, 'c');

  const DisplayFrame frame = pc.machine.display.Frame();
  EXPECT_TRUE(frame.Monochrome());
  EXPECT_EQ(frame.Cell(1, 1), (ScreenCell{'m', 0x01}));
}

// Counts the waits the machine announces, so a test can tell which hooks were installed at the
// time.
struct CountingHooks : HostHooks {
  void BeforeWait(uint16_t) override { ++waits; }
  int waits = 0;
};

TEST(ScopedHostHooks, HooksHearTheMachineOnlyWhileInScopeAndTheOuterOnesComeBack) {
  TestPc pc;
  CountingHooks outer;
  CountingHooks inner;
  const auto wait_once = [] { console::Wait(1); };
  {
    const ScopedHostHooks outer_scope(pc.machine.host_hooks, outer);
    {
      // The inner hooks replace the outer ones and do not add to them, so this run leaves
      // outer.waits at 0.
      const ScopedHostHooks inner_scope(pc.machine.host_hooks, inner);
      pc.Run(wait_once);
    }
    pc.Run(wait_once);
  }
  // Both scopes have ended, so this wait is counted by neither.
  pc.Run(wait_once);
  EXPECT_EQ(inner.waits, 1);
  EXPECT_EQ(outer.waits, 1);
}

}  // namespace

namespace {

TEST(Display, CgaCursorShapesAreEmulatedOnTheSixteenLineFont) {
  struct Case {
    const char* name;
    uint8_t rows, start, end;
    uint8_t shown_start, shown_end;
  };
  const Case cases[] = {
      {.name = "underline", .rows = 25, .start = 6, .end = 7, .shown_start = 13, .shown_end = 14},
      {.name = "full block", .rows = 25, .start = 0, .end = 7, .shown_start = 0, .shown_end = 14},
      {.name = "lower half", .rows = 25, .start = 4, .end = 7, .shown_start = 8, .shown_end = 14},
      {.name = "upper half", .rows = 25, .start = 0, .end = 3, .shown_start = 0, .shown_end = 7},
      {.name = "VGA lines", .rows = 25, .start = 12, .end = 15, .shown_start = 12, .shown_end = 15},
      {.name = "8-line font", .rows = 50, .start = 6, .end = 7, .shown_start = 6, .shown_end = 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig config;
    config.rows = c.rows;
    TestPc pc(config);
    Registers shape;
    shape.set_ah(0x01);
    shape.set_ch(c.start);
    shape.set_cl(c.end);
    pc.machine.bios.Interrupt10(shape);
    const DisplayCursor cursor = pc.machine.display.Frame().cursor;
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.start_line, c.shown_start);
    EXPECT_EQ(cursor.end_line, c.shown_end);
  }
}

}  // namespace
