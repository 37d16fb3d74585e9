// The program's calls, carried out on the machine that is running it on this thread (the
// one place that looks the machine up), and the one run-time's seam on the machine it is
// loaded on.

#include <cstdio>
#include <cstdlib>

#include "pc/pc.h"
#include "pc/video_bios.h"
#include "runtime/seam.h"
#include "vpc/machine/machine.h"
#include "vpc/parts/runtime.h"

namespace {
thread_local Machine* t_current_machine = nullptr;

Machine& M() {
  return Machine::Current();
}
}  // namespace

Machine* Machine::BindToThread(Machine* machine) {
  Machine* previous = t_current_machine;
  t_current_machine = machine;
  return previous;
}

Machine& Machine::Current() {
  if (t_current_machine == nullptr) {
    std::fputs("bbsad: a PC call was made with no machine running the program on this thread\n",
               stderr);
    std::abort();
  }
  return *t_current_machine;
}

namespace pc {

void OutPort(uint16_t port, uint8_t value) {
  M().OutPort(port, value);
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

uint16_t ProgramPath(ShortString& path) {
  return M().files.ProgramPath(path);
}
ShortString GetEnv(const ShortString& name) {
  return M().environment.Get(name);
}
uint16_t Open(const ShortString& path, Handle& handle) {
  Machine& m = M();
  m.BeforeDosFileCall();
  return m.files.Open(path, handle);
}
uint16_t Create(const ShortString& path, Handle& handle) {
  Machine& m = M();
  m.BeforeDosFileCall();
  return m.files.Create(path, handle);
}
uint16_t CreateNew(const ShortString& path, Handle& handle) {
  Machine& m = M();
  m.BeforeDosFileCall();
  return m.files.CreateNew(path, handle);
}
uint16_t FileSize(Handle handle, int32_t& size) {
  Machine& m = M();
  m.BeforeDosFileCall();
  return m.files.FileSize(handle, size);
}
uint16_t Seek(Handle handle, int32_t position) {
  Machine& m = M();
  m.BeforeDosFileCall();
  return m.files.Seek(handle, position);
}
uint16_t Read(Handle handle, void* buffer, uint16_t count, uint16_t& bytes_read) {
  Machine& m = M();
  m.BeforeDosFileCall();
  return m.files.Read(handle, buffer, count, bytes_read);
}
uint16_t Write(Handle handle, const void* buffer, uint16_t count, uint16_t& bytes_written) {
  Machine& m = M();
  m.BeforeDosFileCall();
  return m.files.Write(handle, buffer, count, bytes_written);
}
uint16_t Close(Handle handle) {
  Machine& m = M();
  m.BeforeDosFileCall();
  return m.files.Close(handle);
}
uint16_t Delete(const ShortString& path) {
  Machine& m = M();
  m.BeforeDosFileCall();
  return m.files.Delete(path);
}

}  // namespace dos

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
  M().player.Play(status, device, rate_hz, effect_option, song_end_mode, file_name);
}
void PlayerStop() {
  M().player.Stop();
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
  const bool seen = keyboard.BreakFlag();
  keyboard.ClearBreakFlag();
  return seen;
}
void WaitMilliseconds(PcSeam& pc, uint16_t delay_ms) {
  pc.Of().WaitMilliseconds(delay_ms);
}
uint8_t* HeapArena(PcSeam& pc, uint16_t max_bytes, uint16_t& bytes) {
  return pc.Of().TakeHeapArena(max_bytes, bytes);
}
// Unwinds to Machine::Run, which hands the exit code to the host.
void Exit(PcSeam& /*pc*/, uint8_t exit_code) {
  throw ProgramEnd{exit_code};
}
rt::RunTime& ProgramRunTime() {
  return M().run_time;
}

void BeforeOutput(PcSeam& pc) {
  pc.Of().Hooks().BeforeConsoleOutput();
}
void AfterChar(PcSeam& pc, uint8_t character, uint8_t attribute) {
  pc.Of().Hooks().AfterConsoleChar(character, attribute);
}
void AfterLineEnd(PcSeam& pc) {
  pc.Of().Hooks().AfterConsoleLineEnd();
}
void BeforeWait(PcSeam& pc, uint16_t delay_ms) {
  pc.Of().Hooks().BeforeWait(delay_ms);
}
void BeforeKeyTest(PcSeam& pc) {
  pc.Of().Hooks().BeforeKeyTest();
}

}  // namespace seam
