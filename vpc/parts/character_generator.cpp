/*
 * Loading copies a block's font, edits the copy and swaps it in, so holders of the old one see no
 * change. An empty slot stands for the ROM's font.
 */
#include "vpc/parts/character_generator.h"

#include <algorithm>

void CharacterGenerator::Load(int block, const uint8_t* table, int first, int count, int height) {
  std::shared_ptr<const LoadedFont>& slot = blocks_[static_cast<std::size_t>(block & 7)];
  auto font = slot ? std::make_shared<LoadedFont>(*slot) : std::make_shared<LoadedFont>();
  const int lines = std::clamp(height, 0, LoadedFont::kGlyphBytes);
  for (int i = 0; i < count && first + i < LoadedFont::kGlyphs; ++i) {
    auto& glyph = font->glyphs[static_cast<std::size_t>(first + i)];
    glyph.fill(0);
    // Steps by the full height even when lines is capped at 32, keeping later glyphs aligned.
    std::copy_n(table + static_cast<std::ptrdiff_t>(i) * height, lines, glyph.begin());
    font->loaded.set(static_cast<std::size_t>(first + i));
  }
  slot = std::move(font);
}

void CharacterGenerator::LoadRom(int block) {
  blocks_[static_cast<std::size_t>(block & 7)].reset();
}

void CharacterGenerator::Reset() {
  blocks_[0].reset();
  map_select_ = 0;
  eight_dot_cells_ = false;
}
