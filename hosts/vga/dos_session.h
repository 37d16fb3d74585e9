#pragma once

// The DOS session the picture hosts show around the program: a few lines and the prompt
// from which bbsad was started, and the prompt DOS writes when the program has ended.
// Machine-free, so that the web page's build shares it.

#include <string>
#include <vector>

class Bios;

namespace dos_prompt {
// The screen's lines, top first; the cursor stands at column 1 of the line after them.
const std::vector<std::string>& Lines();
// The prompt DOS writes when a program has ended.
constexpr const char* kPrompt = "C:\\BBS>";
// DOS takes the screen back and asks for the next command, through the BIOS teletype.
void WritePromptAfterProgram(Bios& bios);
}  // namespace dos_prompt
