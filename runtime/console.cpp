/*
 * Each character printed takes the cursor position from the BIOS data area, goes straight into
 * video memory and then moves the cursor through the BIOS, so the object itself holds no position.
 * The public writers look for a break once, then run PutChar or PutLineEnd, and both reach NextRow
 * when a row is finished. Names ending in 0 are 0-based screen coordinates, while the window
 * fields are 1-based and inclusive.
 */
#include "runtime/console.h"

#include "pc/video_bios.h"

namespace rt {
namespace {
constexpr uint8_t kBlinkBit = 0x80;
constexpr uint8_t kBackgroundBits = 0x70;
constexpr uint8_t kForegroundBits = 0x0F;
constexpr uint8_t kBreakExitCode = 255;

bool KeptMode(uint8_t mode) {
  return mode <= 3 || mode == VideoMode::kMonochrome;
}
}  // namespace

uint8_t Console::BiosByte(uint16_t offset) {
  return *seam::Memory(pc_, Segment::kBiosData, offset);
}

int Console::Columns() {
  return BiosByte(BiosData::kColumns) | BiosByte(BiosData::kColumns + 1) << 8;
}

int Console::Rows() {
  return TextRows(BiosByte(BiosData::kRowsMinusOne));
}

uint8_t* Console::Cell(int column0, int row0) {
  const uint16_t segment = BiosByte(BiosData::kVideoMode) == VideoMode::kMonochrome
                               ? Segment::kMonoText
                               : Segment::kColourText;
  // A cell is two bytes, character then attribute: at 80 columns, column 5 of row 2 lies at (2 *
  // 80 + 5) * 2 = 330.
  return seam::Memory(pc_, segment, static_cast<uint16_t>((row0 * Columns() + column0) * 2));
}

void Console::SetCursor0(int column0, int row0) {
  Registers r;
  r.set_ah(VideoFunction::kSetCursorPosition);
  r.set_dl(static_cast<uint8_t>(column0));
  r.set_dh(static_cast<uint8_t>(row0));
  seam::VideoBios(pc_, r);
}

void Console::Start() {
  if (!KeptMode(BiosByte(BiosData::kVideoMode))) {
    Registers r;
    r.set_ah(VideoFunction::kSetMode);
    r.set_al(VideoMode::kColour80x25);
    seam::VideoBios(pc_, r);
  }
  // Comes after any mode set, because Columns, Rows and Cell read what the BIOS holds for the mode
  // in force.
  left_ = 1;
  top_ = 1;
  right_ = static_cast<uint8_t>(Columns());
  bottom_ = static_cast<uint8_t>(Rows());
  attribute_ = static_cast<uint8_t>(
      Cell(BiosByte(BiosData::kCursorPosition), BiosByte(BiosData::kCursorPosition + 1))[1] &
      ~kBlinkBit);
  break_check_ = true;
}

void Console::CheckBreak() {
  // TakeBreak comes first so that a break is used up even with the check off; otherwise an old one
  // would fire once the check is turned on again.
  if (!seam::TakeBreak(pc_) || !break_check_) {
    return;
  }
  PutChar('^');
  PutChar('C');
  PutLineEnd();
  seam::Exit(pc_, kBreakExitCode);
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
  seam::BeforeOutput(pc_);
  const int column0 = BiosByte(BiosData::kCursorPosition);
  const int row0 = BiosByte(BiosData::kCursorPosition + 1);
  uint8_t* cell = Cell(column0, row0);
  cell[0] = character;
  cell[1] = attribute_;
  // right_ is 1-based, so it equals the 0-based column just past the window: with 80, column0 79
  // wraps.
  if (column0 + 1 < right_) {
    SetCursor0(column0 + 1, row0);
  } else {
    NextRow(row0);
  }
  seam::AfterChar(pc_, character, attribute_);
}

void Console::PutLineEnd() {
  seam::BeforeOutput(pc_);
  NextRow(BiosByte(BiosData::kCursorPosition + 1));
  seam::AfterLineEnd(pc_);
}

void Console::NextRow(int row0) {
  if (row0 + 1 < bottom_) {
    ++row0;
  } else {
    ScrollUp();
    row0 = bottom_ - 1;
  }
  SetCursor0(left_ - 1, row0);
}

void Console::ScrollUp() {
  // Runs downwards so that each row is read before it is overwritten; a one-row window skips this
  // and is only blanked.
  for (int row0 = top_ - 1; row0 < bottom_ - 1; ++row0) {
    for (int column0 = left_ - 1; column0 < right_; ++column0) {
      uint8_t* to = Cell(column0, row0);
      const uint8_t* from = Cell(column0, row0 + 1);
      to[0] = from[0];
      to[1] = from[1];
    }
  }
  for (int column0 = left_ - 1; column0 < right_; ++column0) {
    uint8_t* to = Cell(column0, bottom_ - 1);
    to[0] = ' ';
    to[1] = attribute_;
  }
}

void Console::SetTextColor(uint8_t colour) {
  attribute_ = static_cast<uint8_t>((attribute_ & kBackgroundBits) | (colour & kForegroundBits));
}

void Console::MoveCursor(uint8_t column, uint8_t row) {
  // The sums are int, so a large column cannot wrap past 255 and pass the test as a small one.
  const int screen_column = column + left_ - 1;
  const int screen_row = row + top_ - 1;
  if (column < 1 || row < 1 || screen_column > right_ || screen_row > bottom_) {
    return;
  }
  SetCursor0(screen_column - 1, screen_row - 1);
}

uint8_t Console::CursorColumn() {
  // One is added for the 1-based screen and one for the window: cursor byte 9 with left_ 5 gives 9
  // + 2 - 5 = 6.
  return static_cast<uint8_t>(BiosByte(BiosData::kCursorPosition) + 2 - left_);
}

uint8_t Console::CursorRow() {
  return static_cast<uint8_t>(BiosByte(BiosData::kCursorPosition + 1) + 2 - top_);
}

void Console::SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  if (left < 1 || left > right || right > Columns() || top < 1 || top > bottom || bottom > Rows()) {
    return;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  SetCursor0(left - 1, top - 1);
}

void Console::Wait(uint16_t delay_ms) {
  seam::BeforeWait(pc_, delay_ms);
  CheckBreak();
  if (delay_ms == 0) {
    return;
  }
  seam::WaitMilliseconds(pc_, delay_ms);
}

bool Console::KeyWaiting() {
  seam::BeforeKeyTest(pc_);
  CheckBreak();
  return seam::KeyWaiting(pc_);
}

}  // namespace rt
