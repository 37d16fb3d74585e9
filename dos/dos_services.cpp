/*
 * Gives the DOS program its access to interrupts, to memory outside its segment and to the
 * interrupt vectors, and undoes its changes to the vectors on the way out. TakeVector records each
 * previous owner in a small list that Exit empties after running the registered exit steps. Far
 * memory is reached through Linear, which insists on unreal mode. The block copy and fill routines
 * at the end are the ones the compiler calls.
 */
#include "dos/dos_services.h"

#include <cstddef>

using Constructor = void (*)();
extern "C" Constructor __init_array_start[];
extern "C" Constructor __init_array_end[];

namespace dosrt {
namespace {

struct TakenVector {
  uint8_t vector = 0;
  uint32_t previous = 0;
};
constexpr int kMaxTakenVectors = 8;
// Constant-initialised, so vectors can be taken before RunConstructors, and the constructors do
// not reset the list.
TakenVector taken[kMaxTakenVectors];
int taken_count = 0;
void (*exit_steps[static_cast<int>(ExitStep::kCount)])() = {};

uint32_t GetVector(uint8_t vector) {
  Registers r;
  r.set_ah(DosFunction::kGetVector);
  r.set_al(vector);
  r.es = ProgramSegment();
  Call(Vector::kDos, r);
  // Offset in the low word, segment in the high one: 1234:0056 comes back as 0x12340056, the form
  // SetVector takes.
  return static_cast<uint32_t>(r.bx) | (static_cast<uint32_t>(r.es) << 16);
}

void SetVector(uint8_t vector, uint32_t address) {
  Registers r;
  r.set_ah(DosFunction::kSetVector);
  r.set_al(vector);
  r.dx = static_cast<uint16_t>(address);
  r.ds = static_cast<uint16_t>(address >> 16);
  r.es = ProgramSegment();
  Call(Vector::kDos, r);
}

}  // namespace

uint16_t ProgramSegment() {
  uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return segment;
}

// Every reach outside the segment comes through here; without unreal mode a real 386 would
// fault on it (DOSBox would not), so a start-up that missed the entry stops instead.
[[noreturn]] void FarWithoutUnrealMode() {
  static const char kMessage[] =
      "BBSAD reached memory outside its segment without unreal mode.\r\n$";
  Registers r;
  r.set_ah(DosFunction::kPrintString);
  r.dx = NearOffset(kMessage);
  CallDos(r);
  Exit(2);
}

uint8_t* Linear(uint32_t address) {
  if (dos_unreal_mode == 0) {
    FarWithoutUnrealMode();
  }
  // Subtracting the program's base turns an absolute address into a near pointer. With the program
  // at segment 0x1000, video memory at 0xB8000 becomes 0xA8000, and the BIOS data at 0x400 wraps
  // to 0xFFFF0400.
  return reinterpret_cast<uint8_t*>(address - (static_cast<uint32_t>(ProgramSegment()) << 4));
}

uint8_t* Far(uint16_t segment, uint16_t offset) {
  return Linear((static_cast<uint32_t>(segment) << 4) + offset);
}

uint32_t LinearOf(const void* pointer) {
  return reinterpret_cast<uint32_t>(pointer) + (static_cast<uint32_t>(ProgramSegment()) << 4);
}

uint16_t CallDos(Registers& registers) {
  // Zero stands for "the program's own segment", so a caller with near data can leave DS and ES at
  // zero; segment 0 itself cannot be passed this way.
  if (registers.ds == 0) {
    registers.ds = ProgramSegment();
  }
  if (registers.es == 0) {
    registers.es = ProgramSegment();
  }
  // Cleared before each call so that a critical error noted during an earlier one cannot change
  // this call's error number.
  dos_critical_error_seen = 0;
  Call(Vector::kDos, registers);
  if ((registers.flags & kCarryFlag) == 0) {
    return 0;
  }
  if (registers.ax == DosError::kFailedOnCriticalError && dos_critical_error_seen) {
    return static_cast<uint16_t>(DosError::kFirstCriticalError + dos_critical_error);
  }
  return registers.ax;
}

void TakeVector(uint8_t vector, void (*entry)(), uint32_t* previous) {
  const uint32_t old = GetVector(vector);
  // Stored before the vector changes, so a handler that chains has its target from its first
  // interrupt on.
  if (previous != nullptr) {
    *previous = old;
  }
  if (taken_count < kMaxTakenVectors) {
    taken[taken_count++] = TakenVector{.vector = vector, .previous = old};
  }
  SetVector(vector, (static_cast<uint32_t>(ProgramSegment()) << 16) |
                        static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry)));
}

void GiveBackVector(uint8_t vector) {
  // Searches newest first: a vector taken twice goes back to the first taker, then to the original
  // owner. A vector not in the list is left alone.
  for (int i = taken_count - 1; i >= 0; --i) {
    if (taken[i].vector != vector) {
      continue;
    }
    SetVector(vector, taken[i].previous);
    for (int j = i; j + 1 < taken_count; ++j) {
      taken[j] = taken[j + 1];
    }
    --taken_count;
    return;
  }
}

void SetExitStep(ExitStep step, void (*run)()) {
  // One slot per step: a later call replaces the earlier one, and the enum's order, not the order
  // of registration, decides which runs first.
  exit_steps[static_cast<int>(step)] = run;
}

void Exit(uint8_t exit_code) {
  for (auto& step : exit_steps) {
    if (step != nullptr) {
      void (*run)() = step;
      // Cleared before it runs, so a step that itself ends in Exit is not run again.
      step = nullptr;
      run();
    }
  }
  while (taken_count > 0) {
    // The newest entry is the one the search finds first, so each pass removes exactly one.
    GiveBackVector(taken[taken_count - 1].vector);
  }
  Registers r;
  r.set_ah(DosFunction::kExit);
  r.set_al(exit_code);
  for (;;) {
    Call(Vector::kDos, r);
  }
}

void RunConstructors() {
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) {
    (*c)();
  }
}

void StartRunTime() {
  // These handlers ask for no chaining address; the previous owners are still kept in the list for
  // Exit.
  TakeVector(Vector::kCtrlBreak, DosBreakEntry, nullptr);
  TakeVector(Vector::kControlC, DosControlCEntry, nullptr);
  TakeVector(Vector::kCriticalError, DosCriticalErrorEntry, nullptr);
}

}  // namespace dosrt

// DOS noticed Ctrl-C during one of the program's calls: the run-time's exit code for it.
extern "C" [[noreturn]] void DosControlCExit() {
  dosrt::Exit(255);
}

// The compiler's own calls for block copies and fills.
extern "C" void* memcpy(void* to, const void* from, size_t count) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  // The instruction advances its registers, so they are copies and the untouched argument is
  // returned. Bytes go in ascending order, which memmove relies on.
  asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return to;
}

extern "C" void* memmove(void* to, const void* from, size_t count) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  // An ascending copy is right unless the target starts inside the source. With the target 2 bytes
  // above a 5-byte source, it would overwrite bytes 2 to 4 before reading them, so that case
  // copies from the end down.
  if (d <= s || d >= s + count) {
    return memcpy(to, from, count);
  }
  while (count-- > 0) {
    d[count] = s[count];
  }
  return to;
}

extern "C" void* memset(void* to, int value, size_t count) {
  auto* d = static_cast<uint8_t*>(to);
  // Only the low byte of the value is stored, as AL.
  asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return to;
}
