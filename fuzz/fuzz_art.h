#pragma once

// What every art fuzz target does with its input: read it as the board would, and take
// the show's window of it. A refusal is an answer; anything else escaping is a finding.

#include <algorithm>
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
    // Only the window is kept, however large the art.
    auto kept_in_window = [](const Art& read) {
      return read.kept_rows <= read.kept.rows && read.kept_columns <= read.kept.columns &&
             read.kept_rows <= read.rows && read.kept_columns <= read.columns &&
             read.cells.size() == static_cast<std::size_t>(read.kept_rows) *
                                      static_cast<std::size_t>(read.kept_columns);
    };
    if (image.size() != TextScreen::kCells || !kept_in_window(art)) {
      __builtin_trap();
    }
    if (art.rows > TextScreen::kRows || art.columns > TextScreen::kColumns) {
      const int rows_from = std::max(art.rows - TextScreen::kRows + 1, 1);
      const int columns_from = std::max(art.columns - TextScreen::kColumns + 1, 1);
      const Art corner = ReadArt(std::span(data, size), format, "fuzz",
                                 ArtWindow{.first_row0 = rows_from - 1,
                                           .rows = TextScreen::kRows,
                                           .first_column0 = columns_from - 1,
                                           .columns = TextScreen::kColumns});
      AdvertWindow(corner, rows_from, "fuzz", warnings);
      if (!kept_in_window(corner) || corner.rows != art.rows) {
        __builtin_trap();
      }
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
