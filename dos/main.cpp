// The DOS program's start, after the start-up code has set up the segment: the services
// (their break and critical-error handlers, the constructors), the one run-time (its heap,
// then its console), the clock the waits read, then the program.

#include "dos/dos_binding.h"
#include "dos/dos_services.h"
#include "dos/pc_timer.h"
#include "pc/pc.h"
#include "show/program.h"

extern "C" [[noreturn]] void DosMain() {
  dosrt::StartRunTime();
  dosrt::RunConstructors();
  dosrt::StartProgramRunTime();
  dosrt::TimerStart();
  ProgramMain();
  runtime::Halt(0);
}
