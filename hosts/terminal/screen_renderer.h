#pragma once

// Turns the virtual PC's text screen into terminal output. What the monitor shows of a cell
// is its character (code page 437) in the DAC colour of its foreground over the DAC colour
// of its background; the renderer keeps what it last sent and writes only the cells whose
// look has changed, setting a colour only where it differs from the cell written before.
// The 80x25 screen stands centred in a larger terminal, the rest of it in the border
// colour (the VGA's overscan, DAC register 0), and is clipped in a smaller one.
//
// Pure: a frame in, bytes out. Nothing here touches a terminal.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "hosts/terminal/terminal_colour.h"
#include "pc/screen_cell.h"
#include "vpc/parts/display.h"
#include "vpc/parts/vga_dac.h"

// The look of the terminal's cursor: shown or not, and an underline or the user's shape.
struct CursorLook {
  bool visible = true;
  bool underline = false;

  friend constexpr bool operator==(const CursorLook&, const CursorLook&) = default;
};

// Bytes that change the real cursor's look from `from` (nullopt: unknown) to `to`.
void AppendCursorLook(const std::optional<CursorLook>& from, CursorLook to, std::string& out);

class ScreenRenderer {
 public:
  explicit ScreenRenderer(ColourMode mode) : mode_(mode) {}

  // The terminal's size in cells; the next frame redraws everything.
  void SetTerminalSize(int columns, int rows);
  // The terminal's screen is no longer what was last sent: redraw everything next time.
  void Invalidate() { full_redraw_ = true; }

  // Appends the bytes that bring the terminal from the last frame to `frame` (its top 80x25
  // cells), and moves the terminal's cursor to the frame's cursor cell when it is visible.
  void Render(const DisplayFrame& frame, std::string& out);

  // 1-based terminal position of the screen's top-left cell.
  int OriginColumn() const { return origin_column_; }
  int OriginRow() const { return origin_row_; }

 private:
  struct Look {
    uint8_t character = ' ';
    Rgb foreground;
    Rgb background;
    bool blink = false;

    friend constexpr bool operator==(const Look&, const Look&) = default;
  };
  struct Pen {
    Rgb foreground;
    Rgb background;
    bool blink = false;

    friend constexpr bool operator==(const Pen&, const Pen&) = default;
  };

  Rgb Shown(const DacColour& colour) const;
  void MoveTo(int column, int row, std::string& out);
  void SetPen(const Pen& pen, std::string& out);
  void AppendColour(bool foreground, Rgb colour, std::string& out) const;
  void PutLook(const Look& look, std::string& out);
  void FillBorder(int count, const Rgb& border, std::string& out);
  void Redraw(const std::array<Look, TextScreen::kCells>& looks, Rgb border, std::string& out);
  void Update(const std::array<Look, TextScreen::kCells>& looks, std::string& out);

  ColourMode mode_;
  int terminal_columns_ = TextScreen::kColumns;
  int terminal_rows_ = TextScreen::kRows;
  int origin_column_ = 1;
  int origin_row_ = 1;
  bool full_redraw_ = true;
  std::array<Look, TextScreen::kCells> sent_{};
  Rgb sent_border_;
  // Within one frame: the pen in force and where the terminal's cursor stands (0: unknown).
  std::optional<Pen> pen_;
  int at_column_ = 0;
  int at_row_ = 0;
  // Where the visible cursor was last put.
  int cursor_column_ = 0;
  int cursor_row_ = 0;
};
