#pragma once

// What every art fuzz target does with its input: read it as the board would, and take
// the show's window of it. A refusal is an answer; anything else escaping is a finding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/art.h"
#include "board/board.h"
#include "board/board_error.h"

inline int FuzzArt(const uint8_t* data, std::size_t size, ArtFormat format) {
  try {
    const Art art = ReadArt(std::span(data, size), format, "fuzz");
    std::vector<std::string> warnings;
    const CellImage image = AdvertWindow(art, 1, "fuzz", warnings);
    if (art.rows > TextScreen::kRows) {
      AdvertWindow(art, art.rows - TextScreen::kRows + 1, "fuzz", warnings);
    }
    if (image.size() != TextScreen::kCells ||
        art.cells.size() != static_cast<std::size_t>(art.rows * TextScreen::kColumns)) {
      __builtin_trap();
    }
    // What the board block and the DAC take: a whole 8x16 font or none, six-bit colours,
    // and iCE colours always with what set them.
    if ((!art.font.empty() && art.font.size() != board_block::kFontBytes) ||
        art.ice != !art.ice_source.empty()) {
      __builtin_trap();
    }
    if (art.palette) {
      for (const uint8_t intensity : *art.palette) {
        if (intensity > 63) {
          __builtin_trap();
        }
      }
    }
  } catch (const BoardError&) {
  }
  return 0;
}
