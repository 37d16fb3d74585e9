#pragma once

// The virtual PC's screen as a caller's BBS terminal is sent it: ANSI-BBS, that is the 16
// colours by SGR 30-37 and 40-47 with bold for the bright foregrounds and blink for
// attribute bit 7, cursor positioning, erase and show/hide cursor, characters as code page
// 437 bytes (or UTF-8), and optionally the text colours' DAC values as OSC 4 palette
// changes. Nothing else: no alternate screen, no modes, no queries.
//
// The caller's screen cannot be read back, so the picture keeps a model of it, updated as
// the bytes are handed out, and sends only what differs from the latest target. Bytes go
// out a few at a time, as the line takes them: when the target changes before the last
// one was reached, the rest of the old one is never sent (the frame is dropped, not
// queued), and the caller's screen moves straight towards the new one.
//
// Pure: a frame in, bytes out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/screen_cell.h"
#include "vpc/parts/display.h"
#include "vpc/parts/vga_dac.h"

enum class DoorCharset { kCp437, kUtf8 };

class DoorPicture {
 public:
  DoorPicture(DoorCharset charset, bool palette) : charset_(charset), palette_(palette) {}

  // The first bytes of a session: the pen reset, the screen cleared, the cursor home. The
  // model of the caller's screen starts blank in light grey on black.
  void Begin(std::string& out);
  // What the caller should see next. The first target's palette is taken for the one the
  // caller's terminal has (the reference palette the show starts in).
  void SetTarget(const DisplayFrame& frame);
  // Appends the next changes towards the target, whole sequences only, until `out` has
  // grown by about `budget` bytes (one change at least). True once the caller's screen is
  // the target.
  bool Next(std::string& out, std::size_t budget);
  bool Complete() const;
  // The last bytes: the pen reset, the terminal's own palette back, the cursor shown.
  void End(std::string& out);

  // Bytes of the cell's glyph on the line; control codes that BBS terminals act on are
  // sent as a look-alike in code page 437 (see the .cpp).
  static std::string_view Glyph(uint8_t character, DoorCharset charset);

 private:
  // A cell as it looks: blank glyphs by their background alone.
  static uint16_t Look(const ScreenCell& cell);
  void SetPen(uint8_t attribute, std::string& out);
  void MoveTo(int column0, int row0, std::string& out);
  void PutCell(int index, std::string& out);
  void FillGap(int index, std::string& out);
  void ClearScreen(std::string& out);
  int CountDifferences() const;
  int CountNonBlank() const;

  DoorCharset charset_;
  bool palette_;
  bool have_target_ = false;
  std::array<ScreenCell, TextScreen::kCells> target_{};
  std::array<DacColour, 16> target_palette_{};
  DisplayCursor target_cursor_{};
  // The caller's screen as the bytes handed out leave it.
  std::array<uint16_t, TextScreen::kCells> shown_{};
  std::array<DacColour, 16> shown_palette_{};
  bool palette_changed_ = false;  // a palette change has been sent since Begin
  std::optional<uint8_t> pen_;    // the caller's SGR state as an attribute
  int at_column0_ = -1;           // -1: not known (after a write to the last column)
  int at_row0_ = -1;
  std::optional<bool> cursor_visible_;
  int differences_ = 0;  // cells of shown_ that differ from the target
  int scan_ = 0;         // where the search for the next differing cell goes on
  bool clear_first_ = false;
};
