#pragma once

// The real PC under the DOS program: software interrupts, ports, far memory and the
// interrupt vectors the run-time takes over.
//
// Memory model: the program is one 64 KB segment (CS = DS = ES = SS). Start-up gives DS,
// ES, FS and GS a 4 GB limit (unreal mode), so a plain 32-bit pointer is an offset from
// the program's segment base that may reach anywhere in the first megabyte: video memory,
// the BIOS data area (below the program: the offset wraps round 2^32), and memory taken
// from DOS. SS keeps its 64 KB limit, so the stack stays a 16-bit one.

#include <cstdint>

#include "pc/dos_errors.h"
#include "pc/pc.h"
#include "pc/video_bios.h"

extern "C" {
extern uint16_t dos_psp_segment;
extern uint8_t dos_unreal_mode;
extern volatile uint8_t dos_break_pending;
extern volatile uint8_t dos_critical_error;
extern volatile uint8_t dos_critical_error_seen;
// Far addresses (offset low, segment high) of the vectors' previous owners.
extern uint32_t dos_timer_previous;
extern uint32_t dos_sound_previous;
// The test runner's own handlers, with their previous owners in the runner.
extern uint32_t dos_tick_previous;
extern uint32_t dos_video_previous;
extern uint32_t dos_dos_previous;

__attribute__((regparm(0))) void DosCall(uint8_t vector, Registers* registers);
void DosBreakEntry();
void DosCriticalErrorEntry();
void DosControlCEntry();
void DosTimerEntry();
void DosSoundEntry();
void DosTickEntry();
void DosVideoEntry();
void DosDosEntry();
}

namespace dosrt {

namespace Vector {
constexpr uint8_t kTimer = 0x08;
constexpr uint8_t kVideo = 0x10;
constexpr uint8_t kKeyboard = 0x16;
constexpr uint8_t kCtrlBreak = 0x1B;
constexpr uint8_t kUserTick = 0x1C;
constexpr uint8_t kDos = 0x21;
constexpr uint8_t kControlC = 0x23;
constexpr uint8_t kCriticalError = 0x24;
}  // namespace Vector

namespace DosFunction {
constexpr uint8_t kPrintString = 0x09;
constexpr uint8_t kSetVector = 0x25;
constexpr uint8_t kGetVector = 0x35;
constexpr uint8_t kCreate = 0x3C;
constexpr uint8_t kCreateNew = 0x5B;  // fails with 80 where the name is taken
constexpr uint8_t kOpen = 0x3D;
constexpr uint8_t kClose = 0x3E;
constexpr uint8_t kRead = 0x3F;
constexpr uint8_t kWrite = 0x40;
constexpr uint8_t kDelete = 0x41;
constexpr uint8_t kSeek = 0x42;
constexpr uint8_t kAllocate = 0x48;
constexpr uint8_t kFree = 0x49;
constexpr uint8_t kExec = 0x4B;
constexpr uint8_t kExit = 0x4C;
constexpr uint8_t kExitCode = 0x4D;
}  // namespace DosFunction

namespace KeyboardFunction {
constexpr uint8_t kKeyStatus = 0x01;  // ZF clear when a key waits; the key stays
}

namespace Psp {
constexpr uint16_t kMemoryTop = 0x0002;  // first segment past the program's block
constexpr uint16_t kEnvironment = 0x002C;
constexpr uint16_t kCommandTail = 0x0080;
}  // namespace Psp

// The BIOS data area beyond the video BIOS's part of it (pc/video_bios.h).
namespace KeyboardData {
constexpr uint16_t kHead = 0x001A;  // offsets in the BIOS data segment of the next key
constexpr uint16_t kTail = 0x001C;  // and of the next free slot
constexpr uint16_t kBufferStart = 0x0080;
constexpr uint16_t kBufferEnd = 0x0082;
}  // namespace KeyboardData
constexpr uint16_t kTimerTicks = 0x006C;  // BIOS data: ticks since midnight, 18.2 a second

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;

uint16_t ProgramSegment();
uint8_t* Far(uint16_t segment, uint16_t offset);
uint8_t* Linear(uint32_t address);
uint32_t LinearOf(const void* pointer);
// The offset of a near object in the program's segment, as DOS and the BIOS take it.
inline uint16_t NearOffset(const void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

inline uint8_t InPort(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
inline void OutPort(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}
inline void DisableInterrupts() {
  asm volatile("cli" ::: "memory");
}
inline void EnableInterrupts() {
  asm volatile("sti" ::: "memory");
}

inline void Call(uint8_t vector, Registers& registers) {
  DosCall(vector, &registers);
}
// An int 21h call. On failure returns DOS's error number, a failed critical error as
// the run-time numbers it; 0 on success.
uint16_t CallDos(Registers& registers);

// Puts `entry` on `vector` and remembers the previous owner, which `previous` (when given)
// receives for chaining. Every vector taken goes back on every way out.
void TakeVector(uint8_t vector, void (*entry)(), uint32_t* previous);
void GiveBackVector(uint8_t vector);

// Steps run, in this order, before the vectors go back when the program ends: the
// player's gives back the timer, the PIT's rate, the speaker and the Sound Blaster; the
// timer's puts channel 0 back as the BIOS had it. Each runs once; nullptr takes one back.
enum class ExitStep { kPlayer, kTimer, kCount };
void SetExitStep(ExitStep step, void (*run)());
[[noreturn]] void Exit(uint8_t exit_code);

// Start-up of the run-time: Ctrl-Break, Ctrl-C and critical-error handlers first.
void StartRunTime();
// The static constructors, in link order.
void RunConstructors();

}  // namespace dosrt
