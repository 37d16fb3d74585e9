#pragma once

// A sysop's advert art, read into cells: ANSI art (.ANS) as ANSI.SYS draws it, at its
// SAUCE record's width when that is wider than 80 columns, binary text (.BIN) and XBin
// (.XB) at theirs, with their own palette and 8x16 font when the XBin file brings them.
// The art may be taller and wider than the screen: the reader keeps the window of it that
// it is asked for, whatever the art's size, and counts the rest; choosing the 25 rows and
// 80 columns the show carries is the board's business.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/sauce.h"
#include "pc/screen_cell.h"

enum class ArtFormat { kAnsi, kBinaryText, kXBin };

namespace art {
// Rows of art counted at most: far beyond any file of the size the tools take (a cursor
// move can reach rows no byte draws); a file that draws further is refused.
constexpr int kMaxRows = 1 << 24;
// Columns of art at most (a SAUCE width, an XBin's): a forged width asks for no memory.
constexpr int kMaxColumns = 1000;
// What a reader keeps when asked for no window of its own.
constexpr int kKeptRows = 1000;
constexpr ScreenCell kBlank = {.character = ' ', .attribute = 0x07};
}  // namespace art

// The part of the art whose cells are kept, 0-based.
struct ArtWindow {
  int first_row0 = 0;
  int rows = art::kKeptRows;
  int first_column0 = 0;
  int columns = art::kMaxColumns;
};

struct Art {
  ArtFormat format = ArtFormat::kAnsi;
  int rows = 0;                   // rows drawn, from the top
  int columns = 80;               // the art's width: where its rows wrap
  ArtWindow kept;                 // the window asked for
  int kept_rows = 0;              // rows of cells kept from kept.first_row0 on
  int kept_columns = 0;           // columns of cells kept a row from kept.first_column0 on
  std::vector<ScreenCell> cells;  // kept_rows x kept_columns, row-major
  std::optional<Sauce> sauce;
  // Bit 7 of an attribute means a bright background, not blink; ice_source says what in
  // the file asked for it.
  bool ice = false;
  std::string ice_source;
  // The art's own 16 colours, red, green and blue of each (0-63), when they differ from the
  // standard ones.
  std::optional<std::array<uint8_t, 48>> palette;
  // The art's own font: 256 glyphs of 16 lines, a byte a line, the leftmost dot in bit 7.
  // Empty for the PC's own.
  std::vector<uint8_t> font;
  // Things the sysop should know that do not stop the art, one line each.
  std::vector<std::string> warnings;

  // Blank outside the window kept.
  const ScreenCell& At(int row0, int column0) const {
    const int row = row0 - kept.first_row0;
    const int column = column0 - kept.first_column0;
    if (row < 0 || row >= kept_rows || column < 0 || column >= kept_columns) {
      return art::kBlank;
    }
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(kept_columns) +
                 static_cast<std::size_t>(column)];
  }
};

// The format a file name's extension names (case-insensitive), nullopt for none of them.
std::optional<ArtFormat> ArtFormatOf(const std::string& file_name);

// Read errors throw BoardError naming `name`.
Art ReadArt(std::span<const uint8_t> file,
            ArtFormat format,
            const std::string& name,
            const ArtWindow& window = {});

// An animated ANSI file as a BBS terminal of 80x25 plays it: the art's own rules, with the
// screen scrolling up past its last row, palette changes by OSC 4
// ("ESC]4;index;rgb:rr/gg/bb ESC\\", the terminal's colour numbers), and bytes reaching the
// screen at the line's speed, which the file sets with DEC's select-communication-speed
// sequence, CSI Ps1 ; Ps2 * r, Ps2 a number of ansi::kLineSpeeds; CSI ?33h and CSI ?33l turn
// iCE colours on and off.
struct AnsiColour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  friend constexpr bool operator==(const AnsiColour&, const AnsiColour&) = default;
};

namespace ansi {
// The speeds CSI Ps1 ; Ps2 * r numbers, in bits a second; 0 is the terminal's fastest
// (no wait at all here).
constexpr std::array<uint32_t, 12> kLineSpeeds = {0,    300,   600,   1200,  2400,  4800,
                                                  9600, 19200, 38400, 57600, 76800, 115200};
// A character on the line: a start bit, eight data bits and a stop bit.
constexpr uint32_t kBitsPerCharacter = 10;
// The 16 text colours a terminal starts with, the VGA's, by PC colour number.
constexpr std::array<AnsiColour, 16> kStandardColours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};
}  // namespace ansi

// The terminal's screen as it stands once `taken` bytes of the file's content have arrived.
struct AnsiScreen {
  std::size_t taken = 0;
  uint64_t time_us = 0;  // when the last of them arrived, at the speeds the file set
  uint32_t speed_bps = 0;
  std::array<ScreenCell, TextScreen::kCells> cells{};           // row-major from the top left
  std::array<AnsiColour, 16> colours = ansi::kStandardColours;  // by PC colour number
  int cursor_row0 = 0;
  int cursor_column0 = 0;
  bool ice = false;  // iCE colours (CSI ?33h): attribute bit 7 the bright background
};

// Plays `file` (its SAUCE record set aside; up to its end-of-file byte) from a blank
// screen, calling `after` once each character, control or sequence has arrived. Any bytes
// at all are taken: there is nothing to refuse.
void PlayAnsi(std::span<const uint8_t> file, const std::function<void(const AnsiScreen&)>& after);
