// Keeping and giving back the user's screen: the segment the mode picks, all 8,000 bytes,
// the window request, attribute and cursor, and the cursor shape.

#include "screen/screen_keeper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pc/video_bios.h"
#include "tests/program/program_harness.h"

namespace {

using program_test::RunPiece;

// Runs the screen-keeping and cursor-shape calls on a virtual machine and compares its memory,
// console, BIOS and heap with what was there before. Each test builds a TestPc, passes RunPiece a
// lambda with the calls to make, and checks the exit code before reading the machine's state.
// SaveScreen has to come before RestoreScreen in one run, with changes between them that a failed
// restore would leave visible. The size is 80 columns x 50 rows x 2 bytes, so a 25-row screen
// fills only the first 4,000 bytes.
constexpr uint16_t kImageBytes = 8000;

// The step of 13 is odd, so values repeat only after 256 bytes and a copy shifted by less shows
// up. Salts 1 and 99 differ by 98 in every byte, so no overwritten byte can match the user's by
// chance.
std::vector<uint8_t> Pattern(uint16_t segment, int salt) {
  std::vector<uint8_t> bytes(kImageBytes);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 13 + salt + segment);
  }
  return bytes;
}

std::vector<uint8_t> Bytes(const Machine& m, uint16_t segment, size_t count = kImageBytes) {
  const uint8_t* at = m.memory.At(segment, 0);
  return std::vector<uint8_t>(at, at + count);
}

void Fill(Machine& m, uint16_t segment, const std::vector<uint8_t>& bytes) {
  std::memcpy(m.memory.At(segment, 0), bytes.data(), bytes.size());
}

struct Case {
  const char* name;
  uint8_t mode;
  uint8_t rows;
  uint16_t kept_segment;
  uint16_t other_segment;
  bool window_becomes_whole_screen;  // the 1-80 x 1-50 request fits
};

TEST(ScreenKeeper, GivesBackTheModesVideoMemoryAttributeAndCursor) {
  const Case cases[] = {
      {.name = "colour, 25 rows",
       .mode = 3,
       .rows = 25,
       .kept_segment = Segment::kColourText,
       .other_segment = Segment::kMonoText,
       .window_becomes_whole_screen = false},
      {.name = "colour, 50 rows",
       .mode = 3,
       .rows = 50,
       .kept_segment = Segment::kColourText,
       .other_segment = Segment::kMonoText,
       .window_becomes_whole_screen = true},
      {.name = "monochrome",
       .mode = 7,
       .rows = 25,
       .kept_segment = Segment::kMonoText,
       .other_segment = Segment::kColourText,
       .window_becomes_whole_screen = false},
      {.name = "40-column colour mode still copies from the colour segment",
       .mode = 1,
       .rows = 25,
       .kept_segment = Segment::kColourText,
       .other_segment = Segment::kMonoText,
       .window_becomes_whole_screen = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig config;
    config.video_mode = c.mode;
    config.rows = c.rows;
    config.cursor_column = 17;
    config.cursor_row = 9;
    TestPc pc(config);
    Machine& m = pc.machine;
    const std::vector<uint8_t> user = Pattern(c.kept_segment, 1);  // visible and behind it
    ASSERT_EQ(RunPiece(m,
                       [&] {
                         Fill(m, c.kept_segment, user);
                         // Set before SaveScreen so that 0x5A is the attribute to remember; the
                         // 0x0C set later must not survive.
                         console::SetTextAttribute(0x5A);
                         SaveScreen();
                         // The show takes over both screens, the attribute, the cursor and
                         // the window.
                         Fill(m, c.kept_segment, Pattern(c.kept_segment, 99));
                         // Filled after the save and expected unchanged at the end: a restore that
                         // chose the wrong segment, or wrote to both, would destroy this pattern.
                         Fill(m, c.other_segment, Pattern(c.other_segment, 7));
                         console::SetTextAttribute(0x0C);
                         console::SetWindow(2, 2, 20, 10);
                         console::MoveCursor(3, 4);
                         RestoreScreen();
                       }),
              0);
    EXPECT_EQ(Bytes(m, c.kept_segment), user);
    EXPECT_EQ(Bytes(m, c.other_segment), Pattern(c.other_segment, 7)) << "the other screen";
    EXPECT_EQ(m.console.TextAttribute(), 0x5A);
    if (c.window_becomes_whole_screen) {
      EXPECT_EQ(m.console.WindowLeft(), 1);
      EXPECT_EQ(m.console.WindowTop(), 1);
      EXPECT_EQ(m.console.WindowRight(), 80);
      EXPECT_EQ(m.console.WindowBottom(), 50);
      EXPECT_EQ(m.console.CursorColumn(), 17);
      EXPECT_EQ(m.console.CursorRow(), 9);
    } else {
      // The request does not fit, so the show's window stays, and the remembered
      // position is taken relative to it.
      EXPECT_EQ(m.console.WindowRight(), 20);
      EXPECT_EQ(m.console.WindowBottom(), 10);
      // Window column 17 with the left edge at 2 is screen column 18, which the BIOS counts from 0
      // as 17; row 9 becomes 10 and then 9. The numbers match the remembered ones only because the
      // window starts at 2, 2.
      EXPECT_EQ(m.bios.CursorColumn0(), 17);
      EXPECT_EQ(m.bios.CursorRow0(), 9);
    }
    // Equality holds only when the heap is one unbroken free block again.
    EXPECT_EQ(m.heap.LargestFreeBlock(), m.heap.Size()) << "the copy is freed";
  }
}

TEST(ScreenKeeper, CursorShapesAreSetWhateverTheUserHad) {
  TestPc pc;
  Machine& m = pc.machine;
  CursorShape hidden;
  ASSERT_EQ(RunPiece(m,
                     [&] {
                       Registers tall;
                       tall.set_ah(VideoFunction::kSetCursorShape);
                       tall.set_ch(0);
                       tall.set_cl(13);
                       pc::Intr(Interrupt::kVideo, tall);
                       HideCursor();
                       hidden = m.bios.Cursor();
                       ShowCursor();
                     }),
            0);
  EXPECT_EQ(hidden, (CursorShape{.start_line = 14, .end_line = 0}));
  EXPECT_FALSE(hidden.Visible());
  EXPECT_EQ(m.bios.Cursor(), (CursorShape{.start_line = 6, .end_line = 7}));
}

TEST(ScreenKeeper, StopsWithItsMessageWhenTheHeapCannotHoldTheCopy) {
  struct Memory {
    uint32_t dos_free_bytes;
    int exit_code;
  };
  // The two sizes lie on either side of the 8,000-byte need: one byte short stops the run inside
  // SaveScreen, the exact size succeeds.
  for (const Memory& memory : {Memory{.dos_free_bytes = 7999, .exit_code = 1},
                               Memory{.dos_free_bytes = 8000, .exit_code = 0}}) {
    SCOPED_TRACE(memory.dos_free_bytes);
    MachineConfig config;
    config.dos_free_bytes = memory.dos_free_bytes;
    config.cursor_column = 5;
    config.cursor_row = 3;
    config.screen = Cells({"row one", "row two", "row three", "row four"}, 0x1E);
    TestPc pc(config);
    Machine& m = pc.machine;
    EXPECT_EQ(RunPiece(m, [] { SaveScreen(); }), memory.exit_code);
    if (memory.exit_code == 1) {
      // At the cursor, in the attribute taken from the cell under it, then a line end.
      EXPECT_EQ(RowText(m, 3), "row Can't allocate memory for screen image" + std::string(38, ' '));
      // Cursor column 5 is index 4, so "row " survives in front; 4 + 38 characters of message + 38
      // spaces make the 80 columns.
      EXPECT_EQ(RowAttributes(m, 3).substr(4, 38), std::string(38, '\x1E'));
      EXPECT_EQ(m.console.CursorColumn(), 1);
      EXPECT_EQ(m.console.CursorRow(), 4);
      EXPECT_EQ(m.heap.LargestFreeBlock(), m.heap.Size()) << "nothing taken";
    } else {
      EXPECT_EQ(RowText(m, 3), "row three" + std::string(71, ' '));
      EXPECT_LT(m.heap.LargestFreeBlock(), 8000) << "the block is taken";
    }
  }
}

}  // namespace
