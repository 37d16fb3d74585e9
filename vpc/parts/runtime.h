#pragma once

// DOS's program end (int 21h AH=4Ch), as the virtual PC carries it out: every way the
// program ends unwinds to Machine::Run with the exit code, leaving the machine as it was.

struct ProgramEnd {
  int exit_code = 0;
};
