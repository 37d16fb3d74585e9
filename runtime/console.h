#pragma once

// The run-time's text console layer (pc/pc.h, namespace console, is what the program
// sees). It writes straight into text video memory of the current mode at the BIOS
// cursor, in its own current attribute, moves the cursor through the video BIOS, and keeps
// a window inside which it wraps and scrolls. Positions are 1-based from the window's top
// left. Every character code is a glyph: the adapter shows control codes as the code
// page's pictures.
//
// Ctrl-Break: writes, waits and key tests ask whether the BIOS saw one. With the break
// check on, the console then writes "^C" and a line end and ends the program with exit
// code 255; with it off nothing more happens (the BIOS's zero word stays in the keyboard
// buffer, so a key test sees a key).

#include <cstdint>

#include "pc/short_string.h"
#include "runtime/seam.h"

namespace rt {

class Console {
 public:
  explicit constexpr Console(PcSeam& pc) : pc_(pc) {}

  // Start-up: keeps modes 0-3 and 7, otherwise sets mode 3; window = whole screen;
  // attribute = that of the cell under the cursor with blink cleared; break check on.
  void Start();

  void Write(const ShortString& text);
  void WriteChar(uint8_t character);
  void WriteLineEnd();
  // Keeps background bits 4-6 of the attribute, clears blink, takes colour (0-15).
  void SetTextColor(uint8_t colour);
  // Ignored when the position lies outside the window.
  void MoveCursor(uint8_t column, uint8_t row);
  uint8_t CursorColumn();
  uint8_t CursorRow();
  // Ignored unless 1 <= left <= right <= columns and 1 <= top <= bottom <= rows.
  void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
  uint8_t TextAttribute() const { return attribute_; }
  void SetTextAttribute(uint8_t attribute) { attribute_ = attribute; }
  void Wait(uint16_t delay_ms);  // 0 returns at once
  bool KeyWaiting();             // never reads the key
  void SetBreakCheck(bool on) { break_check_ = on; }
  bool BreakCheck() const { return break_check_; }

  // The window, 1-based screen coordinates, inclusive.
  uint8_t WindowLeft() const { return left_; }
  uint8_t WindowTop() const { return top_; }
  uint8_t WindowRight() const { return right_; }
  uint8_t WindowBottom() const { return bottom_; }

 private:
  uint8_t BiosByte(uint16_t offset);
  int Columns();
  int Rows();
  uint8_t* Cell(int column0, int row0);
  void SetCursor0(int column0, int row0);
  void CheckBreak();
  void PutChar(uint8_t character);
  void PutLineEnd();
  void NextRow(int row0);
  void ScrollUp();

  PcSeam& pc_;
  uint8_t attribute_ = 0x07;
  bool break_check_ = true;
  uint8_t left_ = 1;
  uint8_t top_ = 1;
  uint8_t right_ = 80;
  uint8_t bottom_ = 25;
};

}  // namespace rt
