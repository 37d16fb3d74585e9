/*
 * Turns the session's lines into the cells of a machine's start screen, replacing any screen the
 * configuration brought.
 */
#include "hosts/vga/dos_prompt.h"

MachineConfig DosPromptConfig(MachineConfig config) {
  config.screen.clear();
  for (const std::string& line : dos_prompt::Lines()) {
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      const char c =
          column < static_cast<int>(line.size()) ? line[static_cast<size_t>(column)] : ' ';
      config.screen.push_back(ScreenCell{.character = static_cast<uint8_t>(c), .attribute = 0x07});
    }
  }
  config.cursor_column = 1;
  // Rows count from 1: the session's 14 lines put the cursor on row 15.
  config.cursor_row = static_cast<uint8_t>(dos_prompt::Lines().size() + 1);
  return config;
}
