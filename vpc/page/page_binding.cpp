// The program's calls, carried out on the page's machine, and the one run-time's seam on it.

#include "pc/ports.h"
#include "pc/video_bios.h"
#include "runtime/seam.h"
#include "vpc/page/page_machine.h"

namespace {
// The calls in pc, video and dos and the player functions carry no machine, so those that need one
// find the page's machine here. The seam's calls are handed theirs, apart from ProgramRunTime,
// which also looks it up.
PageMachine& M() {
  return ThePageMachine();
}
// Where the run-time's heap lies in memory.
constexpr uint16_t kHeapSegment = 0x2000;
}  // namespace

namespace pc {
void OutPort(uint16_t port, uint8_t value) {
  PageMachine& m = M();
  // Only the three DAC ports have a device behind them here. A write to another port changes no
  // device, yet the hook below still hears of it.
  if (port == Port::kDacReadIndex || port == Port::kDacWriteIndex || port == Port::kDacData) {
    m.dac.WritePort(port, value);
  }
  // The hook comes after the DAC has taken the value, so a host that looks at the DAC from it
  // finds the new state.
  m.host_hooks.Get().AfterPortWrite(port, value);
}
uint8_t* Memory(uint16_t segment, uint16_t offset) {
  return M().memory.At(segment, offset);
}
void Intr(uint8_t vector, Registers& registers) {
  if (vector == Interrupt::kVideo) {
    M().bios.Interrupt10(registers);
  }
}
}  // namespace pc

namespace video {

void SetBlink(bool on) {
  M().bios.SetBlink(on);
}
void LoadFont(uint8_t block, const uint8_t* glyphs, uint8_t first, uint16_t count, uint8_t height) {
  M().bios.LoadFont(block, glyphs, first, count, height);
}
void ShowFont(uint8_t block) {
  M().bios.SetMapSelect(FontFunction::MapSelectOf(block));
}
void SetEightDotCells(bool on) {
  M().bios.SetEightDotCells(on);
}

}  // namespace video

namespace dos {
// The file calls return a DOS error number, 0 for success, and PageFiles fills the reference
// parameters only on success, so callers must look at the result first.
uint16_t ProgramPath(ShortString& path) {
  return M().files.ProgramPath(path);
}
ShortString GetEnv(const ShortString& name) {
  return M().environment.Get(name);
}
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

// The page's devices are known before the program starts.
void PlayerInit() {}
void PlayerSetVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4) {
  M().player.SetVolumes(channel1, channel2, channel3, channel4);
}
void PlayerPlay(uint16_t& status,
                uint16_t device,
                uint16_t rate_hz,
                uint8_t effect_option,
                uint8_t song_end_mode,
                const ShortString& file_name) {
  M().PlayerPlay(status, device, rate_hz, effect_option, song_end_mode, file_name);
}
void PlayerStop() {
  M().PlayerStop();
}

namespace seam {
uint8_t* Memory(PcSeam& pc, uint16_t segment, uint16_t offset) {
  return pc.Of().memory.At(segment, offset);
}
void VideoBios(PcSeam& pc, Registers& registers) {
  pc.Of().bios.Interrupt10(registers);
}
bool KeyWaiting(PcSeam& pc) {
  return pc.Of().keyboard.KeyWaiting();
}
bool TakeBreak(PcSeam& pc) {
  Keyboard& keyboard = pc.Of().keyboard;
  // The flag is read before it is cleared, so one break is reported once: the next call returns
  // false unless the flag has been set again meanwhile.
  const bool seen = keyboard.BreakFlag();
  keyboard.ClearBreakFlag();
  return seen;
}
void WaitMilliseconds(PcSeam& pc, uint16_t delay_ms) {
  PageMachine& m = pc.Of();
  // The deadline is worked out from the clock's present time and the delay; SleepUntilUs may then
  // yield to the page several times before it returns.
  m.clock.SleepUntilUs(m.wait.Start(m.clock.NowUs(), delay_ms));
}
// DOS leaves the page's program all it asks for, at most what is free.
uint8_t* HeapArena(PcSeam& pc, uint16_t max_bytes, uint16_t& bytes) {
  PageMachine& m = pc.Of();
  // The smaller of the two wins: asked for 10,000 bytes with 6,000 free, the program gets 6,000.
  // The result never exceeds max_bytes, so the cast to 16 bits loses nothing.
  bytes = static_cast<uint16_t>(max_bytes < m.dos_memory.FreeBytes() ? max_bytes
                                                                     : m.dos_memory.FreeBytes());
  m.dos_memory.Take(bytes);
  return m.memory.At(kHeapSegment, 0);
}
void Exit(PcSeam& pc, uint8_t exit_code) {
  pc.Of().End(exit_code);
}
rt::RunTime& ProgramRunTime() {
  return M().run_time;
}
void BeforeOutput(PcSeam& pc) {
  // The slot is read afresh at each event, here and in the calls below, so hooks a host puts in or
  // takes out during a run count from the next event.
  pc.Of().host_hooks.Get().BeforeConsoleOutput();
}
void AfterChar(PcSeam& pc, uint8_t character, uint8_t attribute) {
  pc.Of().host_hooks.Get().AfterConsoleChar(character, attribute);
}
void AfterLineEnd(PcSeam& pc) {
  pc.Of().host_hooks.Get().AfterConsoleLineEnd();
}
void BeforeWait(PcSeam& pc, uint16_t delay_ms) {
  pc.Of().host_hooks.Get().BeforeWait(delay_ms);
}
void BeforeKeyTest(PcSeam& pc) {
  pc.Of().host_hooks.Get().BeforeKeyTest();
}
}  // namespace seam
