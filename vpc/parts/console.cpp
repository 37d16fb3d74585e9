// The run-time's console writes characters straight into text video memory at the BIOS
// cursor, in its own current attribute, and keeps a window inside which it wraps and
// scrolls. Every character code is a glyph here: the adapter shows control codes as the
// code page's pictures. Its wait counts from where the last one ended while the program
// keeps up, so a run of short waits does not drift.
//
// Ctrl-Break: the console looks at the keyboard's break flag whenever it writes, waits or
// tests for a key. With the check on, it clears the flag, writes "^C" and a line end and
// ends the program with exit code 255; with it off, it just clears the flag, and what the
// program sees of Ctrl-Break is the zero word the BIOS left in the keyboard buffer.

#include "vpc/parts/console.h"

#include "pc/video_bios.h"
#include "vpc/parts/runtime.h"

namespace {
constexpr uint8_t kBlinkBit = 0x80;
constexpr uint8_t kBackgroundBits = 0x70;
constexpr uint8_t kForegroundBits = 0x0F;
constexpr int kBreakExitCode = 255;
// How late the program may start a wait and still have it count from the previous
// deadline; later than that, it has fallen behind and the wait counts from now.
constexpr uint64_t kKeepUpSlackUs = 50'000;

bool KeptMode(uint8_t mode) {
  return mode <= 3 || mode == VideoMode::kMonochrome;
}
}  // namespace

void Console::Start() {
  if (!KeptMode(bios_.VideoMode())) {
    bios_.SetVideoMode(VideoMode::kColour80x25);
  }
  left_ = 1;
  top_ = 1;
  right_ = static_cast<uint8_t>(bios_.Columns());
  bottom_ = static_cast<uint8_t>(bios_.Rows());
  attribute_ = static_cast<uint8_t>(CellAtCursor().attribute & ~kBlinkBit);
  break_check_ = true;
  wait_deadline_us_ = 0;
  wait_deadline_valid_ = false;
}

ScreenCell Console::CellAtCursor() const {
  const uint16_t offset =
      static_cast<uint16_t>((bios_.CursorRow0() * bios_.Columns() + bios_.CursorColumn0()) * 2);
  return ScreenCell{.character = memory_.Byte(bios_.TextSegment(), offset),
                    .attribute = memory_.Byte(bios_.TextSegment(), offset + 1)};
}

void Console::CheckBreak() {
  if (!keyboard_.BreakFlag()) {
    return;
  }
  keyboard_.ClearBreakFlag();
  if (!break_check_) {
    return;
  }
  PutChar('^');
  PutChar('C');
  PutLineEnd();
  throw ProgramEnd{kBreakExitCode};
}

void Console::Write(const ShortString& text) {
  CheckBreak();
  for (int i = 0; i < text.Length(); ++i) {
    PutChar(text[i]);
  }
}

void Console::WriteChar(uint8_t character) {
  CheckBreak();
  PutChar(character);
}

void Console::WriteLineEnd() {
  CheckBreak();
  PutLineEnd();
}

void Console::PutChar(uint8_t character) {
  Hooks().BeforeConsoleOutput();
  const int column0 = bios_.CursorColumn0();
  const int row0 = bios_.CursorRow0();
  const uint16_t offset = static_cast<uint16_t>((row0 * bios_.Columns() + column0) * 2);
  memory_.SetByte(bios_.TextSegment(), offset, character);
  memory_.SetByte(bios_.TextSegment(), offset + 1, attribute_);
  if (column0 + 1 < right_) {
    bios_.SetCursorPosition0(static_cast<uint8_t>(column0 + 1), static_cast<uint8_t>(row0));
  } else {
    NextRow(row0);
  }
  Hooks().AfterConsoleChar(character, attribute_);
}

void Console::PutLineEnd() {
  Hooks().BeforeConsoleOutput();
  NextRow(bios_.CursorRow0());
  Hooks().AfterConsoleLineEnd();
}

void Console::NextRow(int row0) {
  if (row0 + 1 < bottom_) {
    ++row0;
  } else {
    ScrollUp();
    row0 = bottom_ - 1;
  }
  bios_.SetCursorPosition0(static_cast<uint8_t>(left_ - 1), static_cast<uint8_t>(row0));
}

void Console::ScrollUp() {
  const uint16_t segment = bios_.TextSegment();
  const int columns = bios_.Columns();
  auto offset_of = [columns](int column0, int row0) {
    return static_cast<uint16_t>((row0 * columns + column0) * 2);
  };
  for (int row0 = top_ - 1; row0 < bottom_ - 1; ++row0) {
    for (int column0 = left_ - 1; column0 < right_; ++column0) {
      const uint16_t to = offset_of(column0, row0);
      const uint16_t from = offset_of(column0, row0 + 1);
      memory_.SetByte(segment, to, memory_.Byte(segment, from));
      memory_.SetByte(segment, to + 1, memory_.Byte(segment, from + 1));
    }
  }
  for (int column0 = left_ - 1; column0 < right_; ++column0) {
    const uint16_t to = offset_of(column0, bottom_ - 1);
    memory_.SetByte(segment, to, ' ');
    memory_.SetByte(segment, to + 1, attribute_);
  }
}

void Console::SetTextColor(uint8_t colour) {
  attribute_ = static_cast<uint8_t>((attribute_ & kBackgroundBits) | (colour & kForegroundBits));
}

void Console::MoveCursor(uint8_t column, uint8_t row) {
  const int screen_column = column + left_ - 1;
  const int screen_row = row + top_ - 1;
  if (column < 1 || row < 1 || screen_column > right_ || screen_row > bottom_) {
    return;
  }
  bios_.SetCursorPosition0(static_cast<uint8_t>(screen_column - 1),
                           static_cast<uint8_t>(screen_row - 1));
}

uint8_t Console::CursorColumn() const {
  return static_cast<uint8_t>(bios_.CursorColumn0() + 2 - left_);
}

uint8_t Console::CursorRow() const {
  return static_cast<uint8_t>(bios_.CursorRow0() + 2 - top_);
}

void Console::SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  const int columns = bios_.Columns();
  const int rows = bios_.Rows();
  if (left < 1 || left > right || right > columns || top < 1 || top > bottom || bottom > rows) {
    return;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  bios_.SetCursorPosition0(static_cast<uint8_t>(left - 1), static_cast<uint8_t>(top - 1));
}

void Console::Wait(uint16_t delay_ms) {
  Hooks().BeforeWait(delay_ms);
  CheckBreak();
  if (delay_ms == 0) {
    return;
  }
  const uint64_t now_us = clock_.NowUs();
  const bool kept_up = wait_deadline_valid_ && now_us <= wait_deadline_us_ + kKeepUpSlackUs;
  const uint64_t start_us = kept_up ? wait_deadline_us_ : now_us;
  wait_deadline_us_ = start_us + static_cast<uint64_t>(delay_ms) * 1000;
  wait_deadline_valid_ = true;
  clock_.SleepUntilUs(wait_deadline_us_);
}

bool Console::KeyWaiting() {
  Hooks().BeforeKeyTest();
  CheckBreak();
  return keyboard_.KeyWaiting();
}
