#pragma once

// The run-time support the program is built on: its console, its heap and its ways out
// (pc/pc.h, namespaces console, heap and runtime, are what the program sees). One of it
// serves each running program: the DOS program has one, each virtual PC its own.

#include <cstdint>

#include "pc/pc.h"
#include "pc/short_string.h"
#include "runtime/console.h"
#include "runtime/heap.h"
#include "runtime/seam.h"

namespace rt {

// The error report without its line end: "Runtime error 005 at 0013:0047."
ShortString RunErrorText(uint16_t error, runtime::ErrorPlace place);

class RunTime {
 public:
  explicit constexpr RunTime(PcSeam& pc) : console(pc), heap(pc), pc_(pc) {}

  // Start-up, before the program's first call: the heap, then the console.
  void Start();
  [[noreturn]] void Halt(uint8_t exit_code);
  // Writes the error report and a line end through the console, then ends the program
  // with the error's low byte as exit code (DOS keeps no more of it). The screen, palette,
  // cursor shape and files stay as they are.
  [[noreturn]] void RunError(uint16_t error, runtime::ErrorPlace place);
  // The heap's free, stopping on a block the heap never gave out (error 204).
  void Free(void* block, uint16_t size);

  Console console;
  Heap heap;

 private:
  PcSeam& pc_;
};

}  // namespace rt
