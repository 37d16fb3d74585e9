#pragma once

#include <cstdio>

// bbsad --door [DROPFILE] [--utf8] [--palette osc4|none] [--bps N]: the show for a caller
// of a board, run by the board software as a door. Returns the exit code.
int RunDoor(int argc, char** argv);

// True when the command line asks for the door.
bool WantsDoor(int argc, char** argv);

// The door's usage lines, for --help and for a wrong command line.
void PrintDoorUsage(std::FILE* to);
