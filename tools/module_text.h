#pragma once

// The text in which the tune's tracks are written, turned into note cells.
//
// A track is one channel of one pattern: 64 rows, one whitespace-separated token a row.
// A token "|" is a bar line and takes no row. Row tokens:
//   .       nothing new
//   C-2     a note (C-1 to B-3, sharps as C#2) on the track's instrument
//   Am, F   a chord: its root in octave 1 on the track's instrument, held as an arpeggio
//           (0x037 minor, 0x047 major)
//   K       a drum: one character of the kit, which names a note and an instrument
//   ~       the effect of the row before, again, with no new note
//   =       silence the channel (volume 0)
// A note or drum may carry an effect, and an effect may stand alone: "C-2/C20", "/443"
// (effect digit, then the two-digit parameter, in hexadecimal).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/show_module.h"

namespace module_text {

struct Drum {
  char symbol = 0;
  int note_index = 0;  // into module_format::kPeriods
  uint8_t instrument = 0;
};

using Track = std::array<module_format::Cell, module_format::kRows>;

// Fills `track` from `text`. On a fault returns false with `error` naming the row and token.
bool ParseTrack(std::string_view text,
                uint8_t instrument,
                std::span<const Drum> kit,
                Track& track,
                std::string& error);

}  // namespace module_text
