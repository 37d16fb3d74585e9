#pragma once

// Learns the caller's terminal on the connection itself, before the show: the questions of
// caller_terminal.h, each round waited on for a short while, then what the connection knows
// of its own (a pty's window size as a telnet or SSH server set it, $TERM).

#include <string>

#include "hosts/door/caller_terminal.h"

// `telnet`: the connection is a raw telnet stream (the door speaks telnet itself).
// `ask`: send the questions (false when the sysop named the terminal). Keys the caller typed
// meanwhile are appended to `keys`.
CallerTerminal AskTerminal(int input_fd, int output_fd, bool telnet, bool ask, std::string& keys);
