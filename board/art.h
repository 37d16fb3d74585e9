#pragma once

// A sysop's advert art, read into cells of the 80-column text screen: ANSI art (.ANS) as
// ANSI.SYS draws it, binary text (.BIN) and XBin (.XB) with the standard palette and font.
// The art may be taller than the screen; choosing the 25 rows the show carries is the
// board's business.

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
  // Bit 7 of an attribute means a bright background, not blink.
  bool ice = false;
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
