// The message runs in from the right edge over blanks, then rotates through its row one
// column per frame; a waiting key ends it (and stays unread), and the row is wiped from
// both ends. Every frame is 79 characters from column 1: column 80 keeps what it held.

#include "show/message_scroller.h"

#include "pc/pc.h"
#include "show/loop_counter.h"

namespace {

constexpr uint8_t kFirstColumn = 1;
constexpr int kFrameWidth = 79;
constexpr int kBlankRun = 79;
constexpr int kNoTailFrom = 80;  // messages at least this long get no blank tail
constexpr uint16_t kEntryFrames = 80;
constexpr uint16_t kFrameDelayMs = 100;
constexpr uint16_t kWipeSteps = 40;
constexpr uint8_t kWipeMirror = 80;  // the right blank of step X goes to column 80 - X
constexpr uint16_t kWipeDelayMs = 20;

}  // namespace

void ScrollMessage(ShortString message) {
  const ShortString one_blank(" ");
  ShortString blanks;
  for (int i = 0; i < kBlankRun; ++i) {
    blanks = blanks + one_blank;
  }
  if (message.Length() < kNoTailFrom) {
    message = message + blanks;
  }

  // Entry: frame k = 81 - count shows 80 - k blanks and the first k - 1 characters.
  uint16_t count = kEntryFrames;
  while (true) {
    console::MoveCursor(kFirstColumn, kMessageRow);
    console::Write(blanks + message.Copy(0, kEntryFrames - count));
    blanks.Delete(0, 1);
    console::Wait(kFrameDelayMs);
    --count;
    if (count == 0 || console::KeyWaiting()) {
      break;
    }
  }

  // Running: rotate first, so the movement carries on from the last entry frame.
  while (!console::KeyWaiting()) {
    console::MoveCursor(kFirstColumn, kMessageRow);
    const uint8_t saved = message[0];
    message.Delete(0, 1);
    message.Append(saved);
    console::Write(message.Copy(0, kFrameWidth));
    console::Wait(kFrameDelayMs);
  }

  // Wipe, counting with the show's loop counter, which it leaves at 40.
  LoopCounter = 1;
  while (true) {
    console::MoveCursor(static_cast<uint8_t>(LoopCounter), console::CursorRow());
    console::WriteChar(' ');
    console::MoveCursor(static_cast<uint8_t>(kWipeMirror - LoopCounter), console::CursorRow());
    console::WriteChar(' ');
    console::Wait(kWipeDelayMs);
    if (LoopCounter == kWipeSteps) {
      break;
    }
    ++LoopCounter;
  }
}
