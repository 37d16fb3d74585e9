#pragma once

// The board the show presents: its advert, its scrambled message halves and closing line, the
// length of the module at the end of the program file, and the advert's own look (iCE
// colours, 16 colours, a font). It is one block of constant data,
// laid out in bytes only, so that a tool can find it in a finished executable by its marker
// and put another board in its place without building the program again; the program reads
// it as the constants it is. The layout is the same in every build of the program.

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/screen_cell.h"
#include "pc/short_string.h"

using CellImage = std::array<ScreenCell, TextScreen::kCells>;
static_assert(sizeof(CellImage) == TextScreen::kImageBytes);

namespace board_block {

// Chosen to be unlike anything code or art holds: shade bytes around a name. A function, not
// a constant, so that no copy of it reaches a program's debug information: the marker must
// stand in the file once, in the block.
constexpr std::array<uint8_t, 16> Marker() {
  return {0xDB, 0xB2, 0xB1, 0xB0, 'b', 'b', 's', 'a', 'd', '-', 'b', 'o', 'a', 'r', 'd', 0xB0};
}
// Version 2 is version 1 with the advert's look: its flags in what was a reserved byte and
// its palette after the texts. Version 1's fields keep their places.
constexpr uint8_t kVersion = 2;
constexpr uint8_t kVersion1 = 1;

constexpr std::size_t kVersionOffset = 16;
constexpr std::size_t kFlagsOffset = 17;
constexpr std::size_t kModuleLengthOffset = 20;  // 32 bits, little-endian
constexpr std::size_t kAdvertOffset = 24;
constexpr std::size_t kTextBytes = ShortString::kMaxLength + 1;
constexpr std::size_t kMessageFirstOffset = kAdvertOffset + TextScreen::kImageBytes;
constexpr std::size_t kMessageSecondOffset = kMessageFirstOffset + kTextBytes;
constexpr std::size_t kClosingOffset = kMessageSecondOffset + kTextBytes;
constexpr std::size_t kVersion1Bytes = kClosingOffset + kTextBytes;
constexpr std::size_t kPaletteOffset = kVersion1Bytes;
constexpr std::size_t kPaletteBytes = 16 * 3;  // red, green, blue of text colours 0-15, 0-63
constexpr std::size_t kBytes = kPaletteOffset + kPaletteBytes;

// The flags byte.
constexpr uint8_t kIceColours = 0x01;  // attribute bit 7 is a bright background, not blink
constexpr uint8_t kOwnPalette = 0x02;  // the palette field holds the advert's 16 colours
// The advert's font travels in the program file, not in the block (which lies in the DOS
// program's one 64 KB segment): kFontBytes just before the module.
constexpr uint8_t kOwnFont = 0x04;
constexpr int kFontHeight = 16;
constexpr int kFontGlyphs = 256;
constexpr std::size_t kFontBytes = kFontGlyphs * kFontHeight;

}  // namespace board_block

struct BoardBlock {
  std::array<uint8_t, 16> marker{};
  uint8_t version = 0;
  uint8_t flags = 0;
  std::array<uint8_t, 2> reserved{};
  std::array<uint8_t, 4> module_length{};
  CellImage advert{};
  ShortString message_first;
  ShortString message_second;
  ShortString closing;
  std::array<uint8_t, board_block::kPaletteBytes> palette{};

  constexpr bool Has(uint8_t flag) const { return (flags & flag) != 0; }
  constexpr int32_t ModuleLength() const {
    return static_cast<int32_t>(static_cast<uint32_t>(module_length[0]) |
                                static_cast<uint32_t>(module_length[1]) << 8 |
                                static_cast<uint32_t>(module_length[2]) << 16 |
                                static_cast<uint32_t>(module_length[3]) << 24);
  }
};

static_assert(sizeof(BoardBlock) == board_block::kBytes);
static_assert(offsetof(BoardBlock, version) == board_block::kVersionOffset);
static_assert(offsetof(BoardBlock, flags) == board_block::kFlagsOffset);
static_assert(offsetof(BoardBlock, palette) == board_block::kPaletteOffset);
static_assert(offsetof(BoardBlock, module_length) == board_block::kModuleLengthOffset);
static_assert(offsetof(BoardBlock, advert) == board_block::kAdvertOffset);
static_assert(offsetof(BoardBlock, message_first) == board_block::kMessageFirstOffset);
static_assert(offsetof(BoardBlock, message_second) == board_block::kMessageSecondOffset);
static_assert(offsetof(BoardBlock, closing) == board_block::kClosingOffset);

// The block as its bytes lie in the file, for the generated definition of kBoard.
constexpr BoardBlock BoardBlockFromBytes(const uint8_t (&bytes)[board_block::kBytes]) {
  using namespace board_block;
  BoardBlock block;
  for (std::size_t i = 0; i < block.marker.size(); ++i) {
    block.marker[i] = bytes[i];
  }
  block.version = bytes[kVersionOffset];
  block.flags = bytes[kFlagsOffset];
  for (std::size_t i = 0; i < block.module_length.size(); ++i) {
    block.module_length[i] = bytes[kModuleLengthOffset + i];
  }
  for (std::size_t i = 0; i < block.advert.size(); ++i) {
    block.advert[i] = {.character = bytes[kAdvertOffset + 2 * i],
                       .attribute = bytes[kAdvertOffset + 2 * i + 1]};
  }
  block.message_first = ShortString(bytes + kMessageFirstOffset + 1, bytes[kMessageFirstOffset]);
  block.message_second = ShortString(bytes + kMessageSecondOffset + 1, bytes[kMessageSecondOffset]);
  block.closing = ShortString(bytes + kClosingOffset + 1, bytes[kClosingOffset]);
  for (std::size_t i = 0; i < block.palette.size(); ++i) {
    block.palette[i] = bytes[kPaletteOffset + i];
  }
  return block;
}

// Defined by the board's generated source, and replaced in the finished file by bbsad-make.
extern const BoardBlock kBoard;
