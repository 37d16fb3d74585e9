// The run-time's two ways out of a program: Halt, and the error stop that reports the
// error number and the place of the failed call on standard output (which the console
// carries) before ending with that number as exit code. Both unwind to Machine::Run.

#include "platform/runtime.h"

#include <cstdio>

#include "platform/machine.h"

std::string RunErrorText(uint16_t error, runtime::ErrorPlace place) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.", static_cast<unsigned>(error),
                static_cast<unsigned>(place.segment), static_cast<unsigned>(place.offset));
  return text;
}

namespace runtime {

void Halt(uint8_t exit_code) {
  throw ProgramEnd{exit_code};
}

void RunError(uint16_t error, ErrorPlace place) {
  Console& console = Machine::Current().console;
  console.Write(ShortString(RunErrorText(error, place).c_str()));
  console.WriteLineEnd();
  // DOS keeps the low byte of an exit code.
  throw ProgramEnd{error & 0xFF};
}

}  // namespace runtime
