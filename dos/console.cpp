// The run-time's console on the real PC: characters go straight into text video memory at
// the BIOS cursor in the console's own attribute, the cursor moves through int 10h so the
// adapter shows it, and the console keeps a window inside which it wraps and scrolls.
// Every character code is a glyph, as on the virtual PC.
//
// The wait is a busy wait on the PC's clock (pc_timer.h): a loop counted once would keep
// the speed the processor had when it was counted, which emulators and power-managed
// processors change during the show.
//
// Ctrl-Break: the BIOS's break goes to a handler that only notes it; writes, waits and key
// tests look at the note and clear it, and with the break check on they write "^C" and a
// line end and end the program with exit code 255.

#include "dos/dos_console.h"

#include "dos/dos_services.h"
#include "dos/pc_timer.h"
#include "pc/pc.h"

namespace {
constexpr uint8_t kBlinkBit = 0x80;
constexpr uint8_t kBackgroundBits = 0x70;
constexpr uint8_t kForegroundBits = 0x0F;
constexpr uint8_t kBreakExitCode = 255;

struct ConsoleState {
  uint8_t attribute = 0x07;
  bool break_check = true;
  uint8_t left = 1;
  uint8_t top = 1;
  uint8_t right = 80;
  uint8_t bottom = 25;
};
ConsoleState state;

uint8_t BiosByte(uint16_t offset) {
  return *dosrt::Far(Segment::kBiosData, offset);
}
uint8_t Mode() {
  return BiosByte(BiosData::kVideoMode);
}
int Columns() {
  return BiosByte(BiosData::kColumns);
}
int Rows() {
  const uint8_t rows_minus_one = BiosByte(BiosData::kRowsMinusOne);
  return rows_minus_one == 0 ? 25 : rows_minus_one + 1;
}
uint16_t TextSegment() {
  return Mode() == VideoMode::kMonochrome ? Segment::kMonoText : Segment::kColourText;
}
uint8_t Column0() {
  return BiosByte(BiosData::kCursorPosition);
}
uint8_t Row0() {
  return BiosByte(BiosData::kCursorPosition + 1);
}
uint8_t* Cell(int column0, int row0) {
  return dosrt::Far(TextSegment(), static_cast<uint16_t>((row0 * Columns() + column0) * 2));
}

void SetCursor0(uint8_t column0, uint8_t row0) {
  Registers r;
  r.set_ah(VideoFunction::kSetCursorPosition);
  r.set_bh(0);
  r.set_dl(column0);
  r.set_dh(row0);
  dosrt::Call(dosrt::Vector::kVideo, r);
}

bool KeptMode(uint8_t mode) {
  return mode <= 3 || mode == VideoMode::kMonochrome;
}

void ScrollUp() {
  for (int row0 = state.top - 1; row0 < state.bottom - 1; ++row0) {
    for (int column0 = state.left - 1; column0 < state.right; ++column0) {
      uint8_t* to = Cell(column0, row0);
      const uint8_t* from = Cell(column0, row0 + 1);
      to[0] = from[0];
      to[1] = from[1];
    }
  }
  for (int column0 = state.left - 1; column0 < state.right; ++column0) {
    uint8_t* to = Cell(column0, state.bottom - 1);
    to[0] = ' ';
    to[1] = state.attribute;
  }
}

void NextRow(int row0) {
  if (row0 + 1 < state.bottom) {
    ++row0;
  } else {
    ScrollUp();
    row0 = state.bottom - 1;
  }
  SetCursor0(static_cast<uint8_t>(state.left - 1), static_cast<uint8_t>(row0));
}

void PutChar(uint8_t character) {
  const int column0 = Column0();
  const int row0 = Row0();
  uint8_t* cell = Cell(column0, row0);
  cell[0] = character;
  cell[1] = state.attribute;
  if (column0 + 1 < state.right) {
    SetCursor0(static_cast<uint8_t>(column0 + 1), static_cast<uint8_t>(row0));
  } else {
    NextRow(row0);
  }
}

void PutLineEnd() {
  NextRow(Row0());
}

void CheckBreak() {
  if (dos_break_pending == 0) {
    return;
  }
  dos_break_pending = 0;
  if (!state.break_check) {
    return;
  }
  PutChar('^');
  PutChar('C');
  PutLineEnd();
  runtime::Halt(kBreakExitCode);
}

}  // namespace

namespace dosrt {

void StartConsole() {
  if (!KeptMode(Mode())) {
    Registers r;
    r.set_ah(VideoFunction::kSetMode);
    r.set_al(VideoMode::kColour80x25);
    Call(Vector::kVideo, r);
  }
  state = ConsoleState{};
  state.right = static_cast<uint8_t>(Columns());
  state.bottom = static_cast<uint8_t>(Rows());
  state.attribute = static_cast<uint8_t>(Cell(Column0(), Row0())[1] & ~kBlinkBit);
  TimerStart();
}

void ConsoleWriteText(const char* text) {
  while (*text != '\0') {
    PutChar(static_cast<uint8_t>(*text++));
  }
}

}  // namespace dosrt

namespace console {

void Write(const ShortString& text) {
  CheckBreak();
  for (int i = 0; i < text.Length(); ++i) {
    PutChar(text[i]);
  }
}

void WriteChar(uint8_t character) {
  CheckBreak();
  PutChar(character);
}

void WriteLineEnd() {
  CheckBreak();
  PutLineEnd();
}

void SetTextColor(uint8_t colour) {
  state.attribute =
      static_cast<uint8_t>((state.attribute & kBackgroundBits) | (colour & kForegroundBits));
}

void MoveCursor(uint8_t column, uint8_t row) {
  const int screen_column = column + state.left - 1;
  const int screen_row = row + state.top - 1;
  if (column < 1 || row < 1 || screen_column > state.right || screen_row > state.bottom) {
    return;
  }
  SetCursor0(static_cast<uint8_t>(screen_column - 1), static_cast<uint8_t>(screen_row - 1));
}

uint8_t CursorColumn() {
  return static_cast<uint8_t>(Column0() + 2 - state.left);
}

uint8_t CursorRow() {
  return static_cast<uint8_t>(Row0() + 2 - state.top);
}

void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  if (left < 1 || left > right || right > Columns() || top < 1 || top > bottom || bottom > Rows()) {
    return;
  }
  state.left = left;
  state.top = top;
  state.right = right;
  state.bottom = bottom;
  SetCursor0(static_cast<uint8_t>(left - 1), static_cast<uint8_t>(top - 1));
}

uint8_t TextAttribute() {
  return state.attribute;
}

void SetTextAttribute(uint8_t attribute) {
  state.attribute = attribute;
}

void Wait(uint16_t delay_ms) {
  CheckBreak();
  dosrt::WaitMilliseconds(delay_ms);
}

bool KeyWaiting() {
  CheckBreak();
  Registers r;
  r.set_ah(dosrt::KeyboardFunction::kKeyStatus);
  dosrt::Call(dosrt::Vector::kKeyboard, r);
  return (r.flags & dosrt::kZeroFlag) == 0;
}

void SetBreakCheck(bool on) {
  state.break_check = on;
}

}  // namespace console
