// The program's calls, carried out on the page's machine.

#include "hosts/web/web_machine.h"
#include "pc/ports.h"
#include "pc/video_bios.h"
#include "vpc/parts/runtime.h"

namespace {
// Every call below reaches the machine through here. The first use builds it, so the page may call
// in any order.
PageMachine& M() {
  return ThePageMachine();
}
// The run-time error that Free raises when the heap refuses a block.
constexpr uint16_t kInvalidPointerOperation = 204;
}  // namespace

namespace pc {
void OutPort(uint16_t port, uint8_t value) {
  PageMachine& m = M();
  // Only these three ports lead to a device; a write to another changes nothing here, but the
  // hooks still hear of it.
  if (port == Port::kDacReadIndex || port == Port::kDacWriteIndex || port == Port::kDacData) {
    m.dac.WritePort(port, value);
  }
  // The hooks come after the DAC has taken the value, so that one which looks at the colours sees
  // the new ones.
  m.host_hooks.Get().AfterPortWrite(port, value);
}
// A pointer straight into the machine's memory: what the program writes through it passes no
// further call here.
uint8_t* Memory(uint16_t segment, uint16_t offset) {
  return M().memory.At(segment, offset);
}
void Intr(uint8_t vector, Registers& registers) {
  // Other vectors do nothing and leave the registers as the caller set them.
  if (vector == Interrupt::kVideo) {
    M().bios.Interrupt10(registers);
  }
}
}  // namespace pc

namespace console {
void Write(const ShortString& text) {
  M().console.Write(text);
}
void WriteChar(uint8_t character) {
  M().console.WriteChar(character);
}
void WriteLineEnd() {
  M().console.WriteLineEnd();
}
void SetTextColor(uint8_t colour) {
  M().console.SetTextColor(colour);
}
void MoveCursor(uint8_t column, uint8_t row) {
  M().console.MoveCursor(column, row);
}
uint8_t CursorColumn() {
  return M().console.CursorColumn();
}
uint8_t CursorRow() {
  return M().console.CursorRow();
}
void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  M().console.SetWindow(left, top, right, bottom);
}
uint8_t TextAttribute() {
  return M().console.TextAttribute();
}
void SetTextAttribute(uint8_t attribute) {
  M().console.SetTextAttribute(attribute);
}
// The program may be suspended inside this call: a wait past the refresh the page asked for
// returns control to the page, which resumes it here on a later frame. Machine state can thus be
// read by the page in the middle of a wait.
void Wait(uint16_t delay_ms) {
  M().console.Wait(delay_ms);
}
// The page's hooks put a typed key into the buffer at a key test or a wait, so a loop that does
// either will see it.
bool KeyWaiting() {
  return M().console.KeyWaiting();
}
void SetBreakCheck(bool on) {
  M().console.SetBreakCheck(on);
}
}  // namespace console

namespace dos {
uint16_t ProgramPath(ShortString& path) {
  return M().files.ProgramPath(path);
}
ShortString GetEnv(const ShortString& name) {
  return M().environment.Get(name);
}
// The file calls hand back the machine's result unchanged and stop nothing on failure: the program
// must test it, and the handle arrives by reference.
uint16_t Open(const ShortString& path, Handle& handle) {
  return M().files.Open(path, handle);
}
uint16_t Create(const ShortString& path, Handle& handle) {
  return M().files.Create(path, handle);
}
uint16_t CreateNew(const ShortString& path, Handle& handle) {
  return M().files.CreateNew(path, handle);
}
uint16_t FileSize(Handle handle, int32_t& size) {
  return M().files.FileSize(handle, size);
}
uint16_t Seek(Handle handle, int32_t position) {
  return M().files.Seek(handle, position);
}
// The count is 16 bits, so one call moves at most 65,535 bytes. How many were moved comes back in
// bytes_read, apart from the result.
uint16_t Read(Handle handle, void* buffer, uint16_t count, uint16_t& bytes_read) {
  return M().files.Read(handle, buffer, count, bytes_read);
}
uint16_t Write(Handle handle, const void* buffer, uint16_t count, uint16_t& bytes_written) {
  return M().files.Write(handle, buffer, count, bytes_written);
}
uint16_t Close(Handle handle) {
  return M().files.Close(handle);
}
uint16_t Delete(const ShortString& path) {
  return M().files.Delete(path);
}
}  // namespace dos

namespace runtime {
void Halt(uint8_t exit_code) {
  M().End(exit_code);
}
// Reports the error on the program's own screen and ends it. The text is written before End, so
// that it stands above the prompt DOS writes afterwards.
void RunError(uint16_t error, ErrorPlace place) {
  Console& console = M().console;
  console.Write(ShortString(RunErrorText(error, place).c_str()));
  console.WriteLineEnd();
  // An exit code is one byte: error 204 stays 204, and a number above 255 would keep only its low
  // byte.
  M().End(static_cast<uint8_t>(error & 0xFF));
}
}  // namespace runtime

namespace heap {
uint16_t LargestFreeBlock() {
  return M().heap.LargestFreeBlock();
}
void* Allocate(uint16_t size) {
  return M().heap.Allocate(size);
}
void Free(void* block, uint16_t size) {
  // The caller gives the size along with the block, and a pair the heap refuses ends the program
  // with error 204 and an empty place.
  if (!M().heap.Free(block, size)) {
    runtime::RunError(kInvalidPointerOperation, runtime::ErrorPlace{});
  }
}
}  // namespace heap

void PlayerInit() {
  M().player.Init();
}
void PlayerSetVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4) {
  M().player.SetVolumes(channel1, channel2, channel3, channel4);
}
void PlayerPlay(uint16_t& status,
                uint16_t device,
                uint16_t rate_hz,
                uint8_t effect_option,
                uint8_t song_end_mode,
                const ShortString& file_name) {
  // The player gets the file already looked up by name and the present show time as the music's
  // start; the outcome goes back through status.
  PageMachine& m = M();
  m.player.Play(status, device, rate_hz, effect_option, song_end_mode, m.files.Find(file_name),
                m.clock.NowUs());
}
void PlayerStop() {
  PageMachine& m = M();
  // The stop is dated in show time, the same scale in which the page asks for samples to be mixed.
  m.player.Stop(m.clock.NowUs());
}
