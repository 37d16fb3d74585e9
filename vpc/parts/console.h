#pragma once

// The run-time's text console layer (see pc/pc.h, namespace console, for what the
// program sees). It writes straight into text video memory of the current mode, keeps the
// cursor in the BIOS data area, and counts positions 1-based from its window's top left.

#include <cstdint>

#include "pc/screen_cell.h"
#include "pc/short_string.h"
#include "vpc/parts/bios.h"
#include "vpc/parts/clock.h"
#include "vpc/parts/host_hooks.h"
#include "vpc/parts/keyboard.h"
#include "vpc/parts/memory.h"

class Console {
 public:
  Console(Bios& bios,
          PhysicalMemory& memory,
          Keyboard& keyboard,
          Clock& clock,
          HostHooksSlot& hooks)
      : bios_(bios), memory_(memory), keyboard_(keyboard), clock_(clock), hooks_(hooks) {}

  // Start-up: keeps modes 0-3 and 7, otherwise sets mode 3; window = whole screen;
  // attribute = that of the cell under the cursor with blink cleared; break check on.
  //
  // Ctrl-Break: writes, waits and key tests look at the keyboard's break flag and clear
  // it. With the break check on they then write "^C" and a line end and end the program
  // with exit code 255; with it off nothing more happens (the BIOS's zero word stays in
  // the keyboard buffer, so a key test sees a key).
  void Start();

  void Write(const ShortString& text);
  void WriteChar(uint8_t character);
  void WriteLineEnd();
  void SetTextColor(uint8_t colour);
  void MoveCursor(uint8_t column, uint8_t row);
  uint8_t CursorColumn() const;
  uint8_t CursorRow() const;
  void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
  uint8_t TextAttribute() const { return attribute_; }
  void SetTextAttribute(uint8_t attribute) { attribute_ = attribute; }
  void Wait(uint16_t delay_ms);
  bool KeyWaiting();
  void SetBreakCheck(bool on) { break_check_ = on; }
  bool BreakCheck() const { return break_check_; }

  // The window, 1-based screen coordinates, inclusive.
  uint8_t WindowLeft() const { return left_; }
  uint8_t WindowTop() const { return top_; }
  uint8_t WindowRight() const { return right_; }
  uint8_t WindowBottom() const { return bottom_; }

 private:
  ScreenCell CellAtCursor() const;
  void CheckBreak();
  void PutChar(uint8_t character);
  void PutLineEnd();
  void NextRow(int row0);
  void ScrollUp();

  HostHooks& Hooks() const { return hooks_.Get(); }

  Bios& bios_;
  PhysicalMemory& memory_;
  Keyboard& keyboard_;
  Clock& clock_;
  HostHooksSlot& hooks_;
  uint8_t attribute_ = 0x07;
  bool break_check_ = true;
  uint8_t left_ = 1;
  uint8_t top_ = 1;
  uint8_t right_ = 80;
  uint8_t bottom_ = 25;
  // End of the last wait: the next wait counts from it while the program keeps up, so
  // that many short waits add up without drift.
  uint64_t wait_deadline_us_ = 0;
  bool wait_deadline_valid_ = false;
};
