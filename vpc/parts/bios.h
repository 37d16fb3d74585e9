#pragma once

// The video BIOS (interrupt 10h) over the BIOS data area (see pc/video_bios.h for its map).
//
// A cursor shape whose start line lies below its end line shows no cursor on a VGA.

#include <cstdint>

#include "pc/pc.h"
#include "pc/video_bios.h"
#include "vpc/parts/memory.h"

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
