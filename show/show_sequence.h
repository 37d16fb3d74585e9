#pragma once

// The show: one fixed run of steps from start-up to exit.

#include <cstdint>

// The sequence's 16-bit loop counter: the strobe counts its passes with it, and the
// message wipe reuses it afterwards.
extern uint16_t LoopCounter;

// Runs the show and ends the program with exit code 0.
[[noreturn]] void ShowSequence();

// Module state as a fresh load of the program has it.
void ResetShowSequence();
