#pragma once

// What the terminal's terminfo entry says about 24-bit colour: the "RGB" flag of direct-
// colour entries, the "Tc" flag that tmux and others use, or a colour count of 2^24.

#include <string>

// `term` names the entry (the value of TERM); empty or unknown entries say nothing.
bool TerminfoSaysTrueColour(const std::string& term);
