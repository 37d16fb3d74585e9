#pragma once

// The user's screen that the picture hosts start the show from: a DOS session of our own,
// a few lines and the prompt from which bbsad was started, the cursor below it.

#include <string>
#include <vector>

#include "vpc/machine/machine.h"

namespace dos_prompt {
// The screen's lines, top first; the cursor stands at column 1 of the line after them.
const std::vector<std::string>& Lines();
// The prompt DOS writes when a program has ended.
constexpr const char* kPrompt = "C:\\BBS>";
}  // namespace dos_prompt

// A machine start-up with that screen and the cursor under it.
MachineConfig DosPromptConfig(MachineConfig config = {});
