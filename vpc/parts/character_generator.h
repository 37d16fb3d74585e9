#pragma once

// The VGA's character generator: in the text modes the glyphs come from font memory (plane
// 2), which holds eight font blocks. The BIOS fills block 0 from its ROM font when it sets a
// mode, and any block from a program's table when asked (interrupt 10h, function 11h); the
// sequencer's character map select register says which block the screen shows. Each glyph
// has 32 bytes there, one a scan line, the leftmost dot in bit 7; the CRT controller shows
// as many lines of each as the character height.
//
//   character map select   7 6   5      4      3 2    1 0
//                          -     A bit2 B bit2 A 1-0  B 1-0
//
// Map A serves attributes with bit 3 clear, map B those with it set; only a screen with
// both maps alike is modelled (the BIOS's 512-character mode is not).
//
// The machine keeps no copy of the ROM's fonts (the hosts read their own): it keeps the
// glyphs a program loaded, block by block, and which they are. A glyph not loaded since the
// last mode set or ROM font load of its block is the ROM's.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>

struct LoadedFont {
  static constexpr int kGlyphs = 256;
  static constexpr int kGlyphBytes = 32;

  std::array<std::array<uint8_t, kGlyphBytes>, kGlyphs> glyphs{};
  std::bitset<kGlyphs> loaded;  // glyphs that are not the ROM's

  uint8_t Row(uint8_t character, int line) const { return glyphs[character][line]; }
};

class CharacterGenerator {
 public:
  static constexpr int kBlocks = 8;

  // `count` glyphs of `height` lines (at most 32) from `table` into `block`, for the
  // characters from `first` on; glyphs past 255 are dropped.
  void Load(int block, const uint8_t* table, int first, int count, int height);
  // Every glyph of `block` the ROM's again.
  void LoadRom(int block);
  void SetMapSelect(uint8_t value) { map_select_ = value; }
  uint8_t MapSelect() const { return map_select_; }
  // The block map A shows.
  int ShownBlock() const { return (map_select_ >> 2 & 0x03) | (map_select_ >> 3 & 0x04); }
  // The sequencer's clocking mode: cells 8 dots wide, or 9.
  void SetEightDotCells(bool on) { eight_dot_cells_ = on; }
  bool EightDotCells() const { return eight_dot_cells_; }
  // A mode set: block 0 the ROM's, shown on both maps (the other blocks keep their glyphs),
  // 9-dot cells.
  void Reset();

  // What the screen shows: null while every glyph is the ROM's. A new object after each
  // load, so that a frame that holds one keeps the glyphs it was shown with.
  const std::shared_ptr<const LoadedFont>& Font() const { return blocks_[ShownBlock()]; }

 private:
  std::array<std::shared_ptr<const LoadedFont>, kBlocks> blocks_;
  uint8_t map_select_ = 0;
  bool eight_dot_cells_ = false;
};
