// The run-time's ways out on DOS. Every way out goes through
// dosrt::Exit, which stops the player and puts back every vector it and the run-time took.

#include "pc/pc.h"
#include "dos/dos_services.h"

namespace {

// "Runtime error NNN at SSSS:OOOO."
void AppendDecimal3(ShortString& text, uint16_t value) {
  text.Append(static_cast<uint8_t>('0' + value / 100 % 10));
  text.Append(static_cast<uint8_t>('0' + value / 10 % 10));
  text.Append(static_cast<uint8_t>('0' + value % 10));
}

void AppendHex4(ShortString& text, uint16_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    text.Append(static_cast<uint8_t>(kDigits[(value >> shift) & 0xF]));
  }
}

}  // namespace

namespace runtime {

void Halt(uint8_t exit_code) {
  dosrt::Exit(exit_code);
}

void RunError(uint16_t error, ErrorPlace place) {
  ShortString text("Runtime error ");
  AppendDecimal3(text, error);
  text.Append(ShortString(" at "));
  AppendHex4(text, place.segment);
  text.Append(':');
  AppendHex4(text, place.offset);
  text.Append('.');
  console::Write(text);
  console::WriteLineEnd();
  // DOS keeps the low byte of an exit code.
  dosrt::Exit(static_cast<uint8_t>(error & 0xFF));
}

}  // namespace runtime
