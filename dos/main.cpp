// The DOS program's start, after the start-up code has set up the segment: the run-time
// (its break and critical-error handlers, the heap, the constructors), the console, then
// the program.

#include "pc/pc.h"
#include "dos/dos_console.h"
#include "dos/dos_heap.h"
#include "dos/dos_services.h"
#include "show/program.h"

extern "C" [[noreturn]] void DosMain() {
  dosrt::StartRunTime();
  dosrt::StartHeap();
  dosrt::RunConstructors();
  dosrt::StartConsole();
  ProgramMain();
  runtime::Halt(0);
}
