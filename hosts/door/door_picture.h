#pragma once

// The virtual PC's screen as a caller's BBS terminal is sent it: ANSI-BBS, that is the 16
// colours by SGR 30-37 and 40-47 with bold for the bright foregrounds and blink for
// attribute bit 7, cursor positioning, erase and show/hide cursor, characters as code page
// 437 bytes (or UTF-8), and optionally the text colours' DAC values as OSC 4 palette
// changes. What else goes out depends on what the caller's terminal takes:
//
//   iCE colours (attribute bit 7 the bright background): with a terminal that has them,
//   CSI ? 33 h and CSI ? 35 h (bright backgrounds, blink off), saved first by CSI ? s and
//   put back by CSI ? u in the CTerm family; without, every bright background is drawn as
//   the nearest of the eight others, never blinking.
//   The program's own 8x16 font: loaded by DCS CTerm:Font, chosen by CSI 0 ; slot SP D,
//   and the caller's font chosen again at the end.
//   Its screen's size: rows and columns past the caller's are never written, and a blank
//   bottom right cell of the caller's screen is erased rather than written.
//
// The caller's screen cannot be read back, so the picture keeps a model of it, updated as
// the bytes are handed out, and sends only what differs from the latest target. Bytes go
// out a few at a time, as the line takes them: when the target changes before the last
// one was reached, the rest of the old one is never sent (the frame is dropped, not
// queued), and the caller's screen moves straight towards the new one.
//
// Pure: a frame in, bytes out.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/door/caller_terminal.h"

#include "pc/screen_cell.h"
#include "vpc/parts/display.h"
#include "vpc/parts/vga_dac.h"

enum class DoorCharset { kCp437, kUtf8 };

class DoorPicture {
 public:
  // `fonts`: load the program's fonts into the terminal (where it takes them).
  DoorPicture(DoorCharset charset,
              bool palette,
              const CallerTerminal& terminal = CallerTerminal{},
              bool fonts = false);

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
  // The line cannot carry every screen: cells of a screen drawn flat by its palette (a
  // flash, the black between two screens) are never sent, palette effects or not.
  void SetSlowLine(bool slow) { slow_line_ = slow; }
  // The last bytes: the pen reset, the terminal's own palette, modes and font back, the
  // cursor shown.
  void End(std::string& out);

  // The attribute a cell of `frame` is drawn in on a terminal without iCE colours: a bright
  // background as the nearest of the eight others, never blinking.
  static uint8_t WithoutIce(uint8_t attribute, const DisplayFrame& frame);

  // Bytes of the cell's glyph on the line; control codes that BBS terminals act on are
  // sent as a look-alike in code page 437 (see the .cpp).
  static std::string_view Glyph(uint8_t character, DoorCharset charset);

 private:
  bool OnScreen(int index) const {
    return index / TextScreen::kColumns < rows_ && index % TextScreen::kColumns < columns_;
  }
  // Whether the caller's cell `index` shows what the target wants, in the terminal's mode.
  bool Matches(int index) const;
  uint8_t BlankBackground(uint8_t attribute) const {
    return ice_shown_ ? attribute >> 4 : (attribute >> 4) & 0x07;
  }
  void SetPen(uint8_t attribute, std::string& out);
  void MoveTo(int column0, int row0, std::string& out);
  void PutCell(int index, std::string& out);
  void FillGap(int index, std::string& out);
  void ClearScreen(std::string& out);
  void TakeCells(const DisplayFrame& frame);
  void SetIce(bool on, std::string& out);
  void SendPalette(std::string& out, bool room);
  void SetFont(std::string& out);
  int FirstSlot() const;
  int CountDifferences() const;
  int CountNonBlank() const;

  DoorCharset charset_;
  bool palette_;
  CallerTerminal terminal_;
  bool fonts_;
  int rows_;  // of the caller's screen that the picture uses
  int columns_;
  int last_cell_;  // the caller's bottom right cell
  bool have_target_ = false;
  // The target's cells as they are to be drawn: blanks as spaces, attributes as this
  // terminal can show them.
  std::array<uint16_t, TextScreen::kCells> wanted_{};
  std::bitset<TextScreen::kCells> changing_;  // cells the last target changed
  std::array<DacColour, 16> target_palette_{};
  std::array<DacColour, 16> cells_palette_{};  // of the last screen whose cells were taken
  DisplayCursor target_cursor_{};
  bool ice_wanted_ = false;
  // The caller's screen as the bytes handed out leave it: character | attribute << 8.
  std::array<uint16_t, TextScreen::kCells> shown_{};
  std::array<DacColour, 16> shown_palette_{};
  bool ice_shown_ = false;
  bool modes_changed_ = false;
  bool palette_changed_ = false;  // a palette change has been sent since Begin
  std::optional<uint8_t> pen_;    // the caller's SGR state as an attribute
  int at_column0_ = -1;           // -1: not known (after a write to the last column)
  int at_row0_ = -1;
  std::optional<bool> cursor_visible_;
  int differences_ = 0;  // cells of shown_ that differ from the target
  int scan_ = 0;         // where the search for the next differing cell goes on
  bool clear_first_ = false;
  // Fonts: the target's (none: the caller's own), those loaded and the slot shown.
  std::shared_ptr<const LoadedFont> font_wanted_;
  std::vector<std::shared_ptr<const LoadedFont>> fonts_loaded_;  // by slot from the first
  int font_slot_shown_ = 0;
  bool font_changed_ = false;
  // The board's screen the caller had, kept while the opening fade darkens it: the first
  // target's cells stand for it until the show draws its own.
  bool keep_callers_screen_ = false;
  bool must_clear_ = false;
  bool shown_dark_ = false;  // every cell the caller has is blank in colour 0  // the kept screen's
                             // clear has not gone yet
  std::optional<std::array<uint16_t, TextScreen::kCells>> first_cells_;
  bool slow_line_ = false;
  std::size_t bytes_out_ = 0;  // every byte Next has handed out
};
