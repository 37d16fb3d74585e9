/*
 * Keeps the session's text as one list, built on first use and shared by reference, and types the
 * closing prompt through the BIOS.
 */
#include "hosts/vga/dos_session.h"

#include "vpc/parts/bios.h"

const std::vector<std::string>& dos_prompt::Lines() {
  static const std::vector<std::string> lines = {
      "",
      "C:\\>cd \\bbs",
      "",
      "C:\\BBS>dir /w",
      "",
      " Volume in drive C is NODE1",
      " Directory of C:\\BBS",
      "",
      "[.]          [..]         [FILES]      [MSGS]       BBSAD.EXE",
      "NODE1.CFG    USERS.DAT    BULLETIN.ANS",
      "        5 file(s)         63,410 bytes",
      "                       18,137,088 bytes free",
      "",
      "C:\\BBS>bbsad",
  };
  return lines;
}

void dos_prompt::WritePromptAfterProgram(Bios& bios) {
  // Carriage return and line feed come first, so that the prompt starts at the left of a new line.
  bios.Teletype('\r');
  bios.Teletype('\n');
  for (const char* c = kPrompt; *c != '\0'; ++c) {
    bios.Teletype(static_cast<uint8_t>(*c));
  }
}
