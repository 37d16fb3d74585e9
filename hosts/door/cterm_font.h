#pragma once

// The CTerm family's font string, for the door and the recorder's ANSI file alike:
//   DCS CTerm:Font:<slot>:<base64 of 256 glyphs x 16 lines> ST   loads a font into a slot
//   CSI 0 ; <slot> SP D                                        shows that slot's font
// A slot must be past the terminal's built-in fonts and at most 255.

#include <string>

#include "vpc/parts/character_generator.h"

namespace cterm_font {
constexpr int kLastSlot = 255;
constexpr int kLines = 16;  // the only glyph height sent
}  // namespace cterm_font

// Appends the whole load sequence for `font`'s 8x16 glyphs into `slot`.
void AppendCtermFontLoad(const LoadedFont& font, int slot, std::string& out);
// Appends the selection of `slot` as the font of normal text.
void AppendCtermFontSelect(int slot, std::string& out);
