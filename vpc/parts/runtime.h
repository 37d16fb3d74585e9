#pragma once

// The run-time support's program end, as the virtual PC carries it out: Halt and the
// error stop unwind to Machine::Run with the exit code, leaving the machine as it was.

#include <cstdint>
#include <string>

#include "pc/pc.h"

struct ProgramEnd {
  int exit_code = 0;
};

// The error report's text without its line end: "Runtime error 005 at 0013:0047."
std::string RunErrorText(uint16_t error, runtime::ErrorPlace place);
