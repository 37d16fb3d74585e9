#pragma once

// A sysop's advert art, read into cells of the 80-column text screen: ANSI art (.ANS) as
// ANSI.SYS draws it, binary text (.BIN) and XBin (.XB), with their own palette and 8x16
// font when the XBin file brings them.
// The art may be taller than the screen; choosing the 25 rows the show carries is the
// board's business.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/sauce.h"
#include "pc/screen_cell.h"

enum class ArtFormat { kAnsi, kBinaryText, kXBin };

struct Art {
  ArtFormat format = ArtFormat::kAnsi;
  int rows = 0;                   // rows drawn, from the top
  std::vector<ScreenCell> cells;  // rows x 80, row-major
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

  const ScreenCell& At(int row0, int column0) const {
    return cells[static_cast<std::size_t>(row0 * TextScreen::kColumns + column0)];
  }
};

namespace art {
// Rows of art kept at most; a file that draws further is refused, not grown without end.
constexpr int kMaxRows = 1000;
constexpr ScreenCell kBlank = {.character = ' ', .attribute = 0x07};
}  // namespace art

// The format a file name's extension names (case-insensitive), nullopt for none of them.
std::optional<ArtFormat> ArtFormatOf(const std::string& file_name);

// Read errors throw BoardError naming `name`.
Art ReadArt(std::span<const uint8_t> file, ArtFormat format, const std::string& name);
