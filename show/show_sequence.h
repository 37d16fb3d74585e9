#pragma once

// The show: one fixed run of steps from start-up to exit.

// Runs the show and ends the program with exit code 0.
[[noreturn]] void ShowSequence();

// Module state as a fresh load of the program has it.
void ResetShowSequence();
