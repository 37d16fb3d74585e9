// The program's calls, carried out on the virtual PC that is running it on this thread (the
// one place that looks the machine up), and the one run-time's seam on the machine it is
// loaded on: the same on a host's machine and on the page's.

#include <unistd.h>

#include <cstdlib>

#include "pc/pc.h"
#include "pc/video_bios.h"
#include "runtime/seam.h"
#include "vpc/machine/virtual_pc.h"

namespace {
// Not owned, and null on a thread until a run binds its machine there. Being per thread, it lets
// machines run side by side on different threads, but a thread the program starts itself would
// find none.
thread_local VirtualPc* t_current_machine = nullptr;

VirtualPc& M() {
  return VirtualPc::Current();
}
}  // namespace

// The caller must keep the returned machine and bind it again when its run ends, as Machine::Run
// does; for an outermost run that is null, which unbinds the thread.
VirtualPc* VirtualPc::BindToThread(VirtualPc* machine) {
  VirtualPc* previous = t_current_machine;
  t_current_machine = machine;
  return previous;
}

// Once, not beside every call: the machine looked up, or the abort when there is none.
[[gnu::noinline]] VirtualPc& VirtualPc::Current() {
  if (t_current_machine == nullptr) {
    // Straight to the file descriptor: the page's build carries no stdio.
    constexpr char kNoMachine[] =
        "bbsad: a PC call was made with no machine running the program on this thread\n";
    // The - 1 leaves out the string's closing zero byte. The result is taken but not used, since
    // abort follows whether or not the message got out.
    [[maybe_unused]] const auto written = ::write(2, kNoMachine, sizeof kNoMachine - 1);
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

// Any vector but the video one returns with the registers as they came.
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
  return M().Dos().ProgramPath(path);
}
// Like ProgramPath, this makes no break check, so a waiting Ctrl-C stays in the keyboard until a
// file call.
ShortString GetEnv(const ShortString& name) {
  return M().environment.Get(name);
}
uint16_t Open(const ShortString& path, Handle& handle) {
  VirtualPc& m = M();
  // The check must come before the file call, here and in the calls below: on a Machine with
  // dos_break_check set and Ctrl-C next in the keyboard, it prints ^C and throws ProgramEnd with
  // code 255. The file is then never opened and handle keeps its old value.
  m.BeforeDosFileCall();
  return m.Dos().Open(path, handle);
}
uint16_t Create(const ShortString& path, Handle& handle) {
  VirtualPc& m = M();
  m.BeforeDosFileCall();
  return m.Dos().Create(path, handle);
}
uint16_t CreateNew(const ShortString& path, Handle& handle) {
  VirtualPc& m = M();
  m.BeforeDosFileCall();
  return m.Dos().CreateNew(path, handle);
}
uint16_t FileSize(Handle handle, int32_t& size) {
  VirtualPc& m = M();
  m.BeforeDosFileCall();
  return m.Dos().FileSize(handle, size);
}
uint16_t Seek(Handle handle, int32_t position) {
  VirtualPc& m = M();
  m.BeforeDosFileCall();
  return m.Dos().Seek(handle, position);
}
uint16_t Read(Handle handle, void* buffer, uint16_t count, uint16_t& bytes_read) {
  VirtualPc& m = M();
  m.BeforeDosFileCall();
  return m.Dos().Read(handle, buffer, count, bytes_read);
}
// If the check ends the run, nothing of the buffer is written and bytes_written is left untouched.
uint16_t Write(Handle handle, const void* buffer, uint16_t count, uint16_t& bytes_written) {
  VirtualPc& m = M();
  m.BeforeDosFileCall();
  return m.Dos().Write(handle, buffer, count, bytes_written);
}
uint16_t Close(Handle handle) {
  VirtualPc& m = M();
  m.BeforeDosFileCall();
  return m.Dos().Close(handle);
}
uint16_t Delete(const ShortString& path) {
  VirtualPc& m = M();
  m.BeforeDosFileCall();
  return m.Dos().Delete(path);
}

}  // namespace dos

void PlayerInit() {
  M().Kit().Init();
}
void PlayerSetVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4) {
  M().Kit().SetVolumes(channel1, channel2, channel3, channel4);
}
// On a Machine the song plays on after this returns, on the kit's thread, which holds its own
// pointer to the playback and never looks a machine up here.
void PlayerPlay(uint16_t& status,
                uint16_t device,
                uint16_t rate_hz,
                uint8_t effect_option,
                uint8_t song_end_mode,
                const ShortString& file_name) {
  M().Kit().Play(status, device, rate_hz, effect_option, song_end_mode, file_name);
}
// On a Machine this waits for the kit's thread to finish, and does nothing when no module is
// playing.
void PlayerStop() {
  M().Kit().Stop();
}

namespace seam {

// The seam's calls take their machine from pc, not from the thread's binding, so they skip the
// lookup.
uint8_t* Memory(PcSeam& pc, uint16_t segment, uint16_t offset) {
  return pc.Of().memory.At(segment, offset);
}
void VideoBios(PcSeam& pc, Registers& registers) {
  pc.Of().bios.Interrupt10(registers);
}
bool KeyWaiting(PcSeam& pc) {
  return pc.Of().keyboard.KeyWaiting();
}
// Reading clears the flag, so one break is reported once; the next call gives false until the flag
// is set again.
bool TakeBreak(PcSeam& pc) {
  Keyboard& keyboard = pc.Of().keyboard;
  const bool seen = keyboard.BreakFlag();
  keyboard.ClearBreakFlag();
  return seen;
}
void WaitMilliseconds(PcSeam& pc, uint16_t delay_ms) {
  pc.Of().WaitMilliseconds(delay_ms);
}
// The heap of the run before is given back first, then at most max_bytes is taken. With 60000
// asked and 40000 free, bytes comes back as 40000, so callers must size the heap by bytes.
uint8_t* HeapArena(PcSeam& pc, uint16_t max_bytes, uint16_t& bytes) {
  return pc.Of().TakeHeapArena(max_bytes, bytes);
}
// On a Machine, End throws and Machine::Run catches, so destructors between here and there still
// run. An override of End that returned would make the line after it undefined behaviour.
void Exit(PcSeam& pc, uint8_t exit_code) {
  pc.Of().End(exit_code);
  // mingw-w64's GCC does not carry the virtual End's noreturn to this call.
  __builtin_unreachable();
}
// With no PcSeam to go by, this one uses the thread's machine and aborts when none is bound.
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
// This goes to the machine itself, where the calls around it go to its hooks.
void BeforeWait(PcSeam& pc, uint16_t delay_ms) {
  pc.Of().BeforeWait(delay_ms);
}
void BeforeKeyTest(PcSeam& pc) {
  pc.Of().Hooks().BeforeKeyTest();
}

}  // namespace seam
