#pragma once

// The video BIOS (interrupt 10h) over the BIOS data area (see pc/video_bios.h for its map).
//
// A cursor shape whose start line lies below its end line shows no cursor on a VGA.

#include <cstdint>

#include "pc/pc.h"
#include "pc/video_bios.h"
#include "vpc/parts/attribute_controller.h"
#include "vpc/parts/character_generator.h"
#include "vpc/parts/memory.h"

struct CursorShape {
  uint8_t start_line = 6;
  uint8_t end_line = 7;

  constexpr bool Visible() const { return start_line <= end_line && (start_line & 0x20) == 0; }
  friend constexpr bool operator==(const CursorShape&, const CursorShape&) = default;
};

class Bios {
 public:
  Bios(PhysicalMemory& memory, AttributeController& attributes, CharacterGenerator& characters)
      : memory_(memory), attributes_(attributes), characters_(characters) {}

  // Sets the BIOS data area as a BIOS leaves it after setting `mode` with `rows` rows.
  void SetVideoState(uint8_t mode, uint8_t rows);
  // Sets `mode` as function 00h does: clears the screen, cursor to the top left, blinking
  // on and the ROM's font.
  void SetVideoMode(uint8_t mode);

  // Function 10h, AL = 03h: attribute bit 7 blinks (on) or brightens the background.
  void SetBlink(bool on);
  // Function 11h, AL = 00h (and 10h, with the rows left as they are: the program loads
  // fonts of the screen's own height only).
  void LoadFont(int block, const uint8_t* glyphs, int first, int count, int height);
  // Function 11h, AL = 03h.
  void SetMapSelect(uint8_t value);
  // Not the BIOS's, but the registers a program writes beside it: 8-dot cells or 9.
  void SetEightDotCells(bool on);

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
  AttributeController& attributes_;
  CharacterGenerator& characters_;
};
