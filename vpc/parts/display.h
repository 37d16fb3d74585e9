#pragma once

// What the monitor shows of the text screen at one moment. On the VGA the CRT controller
// walks video memory cell by cell, the attribute controller turns each cell's 4-bit
// foreground and 3-bit background into DAC register numbers, and the DAC sends those
// registers' 18-bit colours to the monitor; the cursor is drawn on its scan lines within
// the cursor cell, and attribute bit 7 blinks the cell (the BIOS's default) or, with the
// attribute controller's blinking off, brightens its background. The glyphs are the ROM's
// but where a program loaded its own. Every host builds its picture from this one frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc/screen_cell.h"
#include "vpc/parts/attribute_controller.h"
#include "vpc/parts/bios.h"
#include "vpc/parts/character_generator.h"
#include "vpc/parts/vga_dac.h"

class PhysicalMemory;

struct DisplayCursor {
  int column = 1;  // 1-based
  int row = 1;
  uint8_t start_line = 6;  // scan lines within the cell, from the top
  uint8_t end_line = 7;
  bool visible = false;

  friend constexpr bool operator==(const DisplayCursor&, const DisplayCursor&) = default;
};

struct DisplayFrame {
  static constexpr int kMaxColumns = 80;
  static constexpr int kMaxRows = 50;

  uint8_t video_mode = VideoMode::kColour80x25;
  int columns = TextScreen::kColumns;
  int rows = TextScreen::kRows;
  int character_height = 16;  // scan lines per text row
  // Row-major from the top left, `columns` cells a row, as video memory holds them.
  std::array<ScreenCell, kMaxColumns * kMaxRows> cells{};
  // What the monitor shows for each text colour 0-15.
  std::array<DacColour, 16> text_colours{};
  DacColour border{};  // the overscan, DAC register 0
  // The attribute controller's blink enable: off, bit 7 is the background's bright bit.
  bool blink_enabled = true;
  // The glyphs a program loaded; null while every glyph is the ROM's.
  std::shared_ptr<const LoadedFont> font;
  // The sequencer's clocking mode: 8-dot cells (640 dots a line) instead of 9 (720).
  bool eight_dot_cells = false;
  DisplayCursor cursor;
  // The cursor's shape as the program set it through the BIOS, in the CGA's eight-line
  // terms, before the BIOS fitted it to the cell: lines 6-7 are the underline in every font.
  CursorShape bios_cursor;

  const ScreenCell& Cell(int column, int row) const {
    return cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))];
  }
  const DacColour& Foreground(const ScreenCell& cell) const {
    return text_colours[cell.Foreground()];
  }
  // Text colour 0-7, or 0-15 with blinking off.
  int BackgroundColour(const ScreenCell& cell) const {
    return blink_enabled ? cell.Background() : cell.attribute >> 4;
  }
  bool Blinks(const ScreenCell& cell) const { return blink_enabled && cell.Blink(); }
  const DacColour& Background(const ScreenCell& cell) const {
    return text_colours[BackgroundColour(cell)];
  }
  bool Monochrome() const { return video_mode == VideoMode::kMonochrome; }

  friend bool operator==(const DisplayFrame&, const DisplayFrame&) = default;
};

class Display {
 public:
  Display(const PhysicalMemory& memory,
          const Bios& bios,
          const VgaDac& dac,
          const AttributeController& attributes,
          const CharacterGenerator& characters)
      : memory_(memory), bios_(bios), dac_(dac), attributes_(attributes), characters_(characters) {}

  // Fills `frame` from the machine as it stands; a frame kept by the caller saves the copy
  // of a new one at every presentation.
  void Capture(DisplayFrame& frame) const;
  DisplayFrame Frame() const {
    DisplayFrame frame;
    Capture(frame);
    return frame;
  }

 private:
  const PhysicalMemory& memory_;
  const Bios& bios_;
  const VgaDac& dac_;
  const AttributeController& attributes_;
  const CharacterGenerator& characters_;
};
