// The video BIOS sets the cursor shape with interrupt 10h, function 01h (CH = start scan
// line, CL = end scan line); a start line below the end line shows no cursor on a VGA.
// The BIOS keeps the current video mode at 0040:0049: mode 7 puts the text screen at
// B000:0000, every colour mode at B800:0000. The copy takes 8,000 bytes from offset 0, a
// whole 80x50 screen, so a 50-row screen comes back too; the active page is not consulted.

#include "screen/screen_keeper.h"

#include <cstring>

#include "pc/pc.h"
#include "pc/video_bios.h"

namespace {

constexpr uint16_t kImageBytes = 8000;
constexpr uint8_t kNoMemoryExitCode = 1;
constexpr uint8_t kHiddenStartLine = 14;
constexpr uint8_t kHiddenEndLine = 0;
constexpr uint8_t kShownStartLine = 6;
constexpr uint8_t kShownEndLine = 7;
// The largest window a text mode can have: it fits a 50-row screen and is refused by a
// 25-row one, whose window then stays the whole screen.
constexpr uint8_t kWindowRight = 80;
constexpr uint8_t kWindowBottom = 50;

struct KeeperState {
  uint8_t cursor_column = 0;
  uint8_t cursor_row = 0;
  uint8_t attribute = 0;
  uint16_t video_segment = Segment::kColourText;
  uint8_t* image = nullptr;  // the one heap block of the run
};
KeeperState state;

void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  Registers registers;
  registers.set_ah(VideoFunction::kSetCursorShape);
  registers.set_ch(start_line);
  registers.set_cl(end_line);
  pc::Intr(Interrupt::kVideo, registers);
}

}  // namespace

void HideCursor() {
  SetCursorShape(kHiddenStartLine, kHiddenEndLine);
}

void ShowCursor() {
  SetCursorShape(kShownStartLine, kShownEndLine);
}

void SaveScreen() {
  state.cursor_column = console::CursorColumn();
  state.cursor_row = console::CursorRow();
  state.attribute = console::TextAttribute();
  const uint8_t mode = *pc::Memory(Segment::kBiosData, BiosData::kVideoMode);
  state.video_segment = mode == VideoMode::kMonochrome ? Segment::kMonoText : Segment::kColourText;
  if (heap::LargestFreeBlock() < kImageBytes) {
    console::Write("Can't allocate memory for screen image");
    console::WriteLineEnd();
    runtime::Halt(kNoMemoryExitCode);
  }
  state.image = static_cast<uint8_t*>(heap::Allocate(kImageBytes));
  std::memcpy(state.image, pc::Memory(state.video_segment, 0), kImageBytes);
}

void RestoreScreen() {
  console::SetWindow(1, 1, kWindowRight, kWindowBottom);
  std::memcpy(pc::Memory(state.video_segment, 0), state.image, kImageBytes);
  heap::Free(state.image, kImageBytes);
  state.image = nullptr;
  console::SetTextAttribute(state.attribute);
  console::MoveCursor(state.cursor_column, state.cursor_row);
}

void ResetScreenKeeper() {
  state = KeeperState{};
}
