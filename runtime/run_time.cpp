// The run-time's start-up and ways out, and the program's calls to it (pc/pc.h), made on
// the run-time of the program running now.

#include "runtime/run_time.h"

namespace rt {
namespace {

// The run-time's error for freeing what the heap never gave out.
constexpr uint16_t kInvalidPointerOperation = 204;

// Dividing and taking the remainder by 10 picks each digit, so 5 gives 005, and only the last
// three digits of a larger value show: 1234 gives 234.
void AppendDecimal3(ShortString& text, uint16_t value) {
  text.Append(static_cast<uint8_t>('0' + value / 100 % 10));
  text.Append(static_cast<uint8_t>('0' + value / 10 % 10));
  text.Append(static_cast<uint8_t>('0' + value % 10));
}

void AppendHex4(ShortString& text, uint16_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // Takes the highest four bits first, so 0x0047 comes out as 0047 with its leading zeros.
  for (int shift = 12; shift >= 0; shift -= 4) {
    text.Append(static_cast<uint8_t>(kDigits[(value >> shift) & 0xF]));
  }
}

}  // namespace

ShortString RunErrorText(uint16_t error, runtime::ErrorPlace place) {
  ShortString text("Runtime error ");
  AppendDecimal3(text, error);
  text.Append(ShortString(" at "));
  AppendHex4(text, place.segment);
  text.Append(':');
  AppendHex4(text, place.offset);
  text.Append('.');
  return text;
}

void RunTime::Start() {
  heap.Start();
  console.Start();
}

void RunTime::Halt(uint8_t exit_code) {
  seam::Exit(pc_, exit_code);
}

void RunTime::RunError(uint16_t error, runtime::ErrorPlace place) {
  // Write looks for a break first: with the break check on, a pending Ctrl-Break ends the program
  // with code 255 before the report appears.
  console.Write(RunErrorText(error, place));
  console.WriteLineEnd();
  seam::Exit(pc_, static_cast<uint8_t>(error & 0xFF));
}

void RunTime::Free(void* block, uint16_t size) {
  // Heap::Free also returns false for nullptr and size 0, so freeing the result of a failed
  // Allocate ends the program. The report gets a default place because the caller's is not passed
  // in.
  if (!heap.Free(block, size)) {
    RunError(kInvalidPointerOperation, runtime::ErrorPlace{});
  }
}

}  // namespace rt

namespace {
// Looked up on every call rather than kept, as the running program may be another one next time.
rt::RunTime& R() {
  return seam::ProgramRunTime();
}
}  // namespace

namespace console {

void Write(const ShortString& text) {
  R().console.Write(text);
}
void WriteChar(uint8_t character) {
  R().console.WriteChar(character);
}
void WriteLineEnd() {
  R().console.WriteLineEnd();
}
void SetTextColor(uint8_t colour) {
  R().console.SetTextColor(colour);
}
void MoveCursor(uint8_t column, uint8_t row) {
  R().console.MoveCursor(column, row);
}
uint8_t CursorColumn() {
  return R().console.CursorColumn();
}
uint8_t CursorRow() {
  return R().console.CursorRow();
}
void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  R().console.SetWindow(left, top, right, bottom);
}
uint8_t TextAttribute() {
  return R().console.TextAttribute();
}
void SetTextAttribute(uint8_t attribute) {
  R().console.SetTextAttribute(attribute);
}
void Wait(uint16_t delay_ms) {
  R().console.Wait(delay_ms);
}
bool KeyWaiting() {
  return R().console.KeyWaiting();
}
void SetBreakCheck(bool on) {
  R().console.SetBreakCheck(on);
}

}  // namespace console

namespace heap {

uint16_t LargestFreeBlock() {
  return R().heap.LargestFreeBlock();
}
void* Allocate(uint16_t size) {
  return R().heap.Allocate(size);
}
void Free(void* block, uint16_t size) {
  // Goes through RunTime::Free, not the heap's own, so a refused block ends the program instead of
  // being ignored.
  R().Free(block, size);
}

}  // namespace heap

namespace runtime {

void Halt(uint8_t exit_code) {
  R().Halt(exit_code);
}
void RunError(uint16_t error, ErrorPlace place) {
  R().RunError(error, place);
}

}  // namespace runtime
