#pragma once

// The video BIOS (interrupt 10h) and the part of the BIOS data area it keeps its state in:
//
//   0040:0049  current video mode
//   0040:004A  columns on screen (word)
//   0040:004C  bytes per page of video memory (word)
//   0040:004E  offset of the shown page in video memory (word)
//   0040:0050  cursor positions of pages 0-7: column (0-based), then row (0-based)
//   0040:0060  cursor shape: end scan line, then start scan line
//   0040:0062  shown page
//   0040:0063  CRT controller's port (word): 0x3B4 monochrome, 0x3D4 colour
//   0040:0084  rows on screen minus one
//   0040:0085  character height in scan lines (word)
//
// A cursor shape whose start line lies below its end line shows no cursor on a VGA.

#include <cstdint>

#include "platform/memory.h"
#include "platform/pc.h"

namespace BiosData {
constexpr uint16_t kColumns = 0x004A;
constexpr uint16_t kPageBytes = 0x004C;
constexpr uint16_t kPageOffset = 0x004E;
constexpr uint16_t kCursorPosition = 0x0050;
constexpr uint16_t kCursorEndLine = 0x0060;
constexpr uint16_t kCursorStartLine = 0x0061;
constexpr uint16_t kActivePage = 0x0062;
constexpr uint16_t kCrtcPort = 0x0063;
constexpr uint16_t kRowsMinusOne = 0x0084;
constexpr uint16_t kCharacterHeight = 0x0085;
}  // namespace BiosData

namespace Segment {
constexpr uint16_t kGraphics = 0xA000;
}

namespace VideoFunction {
constexpr uint8_t kSetMode = 0x00;   // AL = mode; bit 7 set keeps video memory
constexpr uint8_t kTeletype = 0x0E;  // AL = character, written as a terminal would
}  // namespace VideoFunction

struct CursorShape {
  uint8_t start_line = 6;
  uint8_t end_line = 7;

  constexpr bool Visible() const { return start_line <= end_line && (start_line & 0x20) == 0; }
  friend constexpr bool operator==(const CursorShape&, const CursorShape&) = default;
};

class Bios {
 public:
  explicit Bios(PhysicalMemory& memory) : memory_(memory) {}

  // Sets the BIOS data area as a BIOS leaves it after setting `mode` with `rows` rows.
  void SetVideoState(uint8_t mode, uint8_t rows);
  // Sets `mode` as function 00h does: clears the screen, cursor to the top left.
  void SetVideoMode(uint8_t mode);

  uint8_t VideoMode() const;
  int Columns() const;
  int Rows() const;
  // 0-based, as the BIOS keeps them.
  uint8_t CursorColumn0() const;
  uint8_t CursorRow0() const;
  void SetCursorPosition0(uint8_t column, uint8_t row);
  CursorShape Cursor() const;
  // Segment of the text screen that the adapter shows in the current mode.
  uint16_t TextSegment() const;

  // Function 0Eh on page 0: bell, backspace, carriage return and line feed act; any other
  // character goes into the cell under the cursor keeping that cell's attribute, and the
  // cursor advances, wrapping and scrolling the whole screen (the new row takes the
  // attribute under the cursor). DOS writes its own messages this way.
  void Teletype(uint8_t character);

  void Interrupt10(Registers& registers);

 private:
  PhysicalMemory& memory_;
};
