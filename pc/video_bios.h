#pragma once

// The video BIOS's numbers, as the program calls it through interrupt 10h and the machine
// carries it out: its functions and modes, the segments it keeps in memory and the part
// of the BIOS data area it keeps its state in:
//
//   0040:0049  current video mode
//   0040:004A  columns on screen (word)
//   0040:004C  bytes per page of video memory (word)
//   0040:004E  offset of the shown page in video memory (word)
//   0040:0050  cursor positions of pages 0-7: column (0-based), then row (0-based)
//   0040:0060  cursor shape: end scan line, then start scan line
//   0040:0062  shown page
//   0040:0063  CRT controller's port (word): 0x3B4 monochrome, 0x3D4 colour
//   0040:0084  rows on screen minus one
//   0040:0085  character height in scan lines (word)

#include <array>
#include <cstdint>

namespace Segment {
constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kGraphics = 0xA000;
constexpr uint16_t kMonoText = 0xB000;
constexpr uint16_t kColourText = 0xB800;
}  // namespace Segment

namespace BiosData {
constexpr uint16_t kVideoMode = 0x0049;
constexpr uint16_t kColumns = 0x004A;
constexpr uint16_t kPageBytes = 0x004C;
constexpr uint16_t kPageOffset = 0x004E;
constexpr uint16_t kCursorPosition = 0x0050;
constexpr uint16_t kCursorEndLine = 0x0060;
constexpr uint16_t kCursorStartLine = 0x0061;
constexpr uint16_t kActivePage = 0x0062;
constexpr uint16_t kCrtcPort = 0x0063;
constexpr uint16_t kRowsMinusOne = 0x0084;
constexpr uint16_t kCharacterHeight = 0x0085;
}  // namespace BiosData

// Rows on screen from the byte at 0040:0084. The CGA's and the MDA's BIOS keep no such byte
// and leave it 0: their text modes have 25 rows.
constexpr int TextRows(uint8_t rows_minus_one) {
  return rows_minus_one == 0 ? 25 : rows_minus_one + 1;
}

namespace VideoMode {
constexpr uint8_t kColour80x25 = 3;
constexpr uint8_t kMonochrome = 7;
}  // namespace VideoMode

namespace Interrupt {
constexpr uint8_t kVideo = 0x10;
}

// The attribute controller's palette registers as the BIOS sets them for the colour text
// modes: text colour c is shown through DAC register kTextColourRegister[c].
constexpr std::array<uint8_t, 16> kTextColourRegister = {0,  1,  2,  3,  4,  5,  20, 7,
                                                         56, 57, 58, 59, 60, 61, 62, 63};

namespace VideoFunction {
constexpr uint8_t kSetMode = 0x00;         // AL = mode; bit 7 set keeps video memory
constexpr uint8_t kSetCursorShape = 0x01;  // CH = start scan line, CL = end scan line
constexpr uint8_t kSetCursorPosition = 0x02;
constexpr uint8_t kGetCursorPosition = 0x03;
constexpr uint8_t kTeletype = 0x0E;  // AL = character, written as a terminal would
constexpr uint8_t kGetVideoMode = 0x0F;
// AL = 03h: BL = 1 attribute bit 7 blinks, BL = 0 it brightens the background (iCE colours).
constexpr uint8_t kPaletteControl = 0x10;
// AL = 00h: ES:BP glyphs, CX of them from character DX, BH lines each, into block BL;
// AL = 03h: BL into the character map select register; AL = 04h: the ROM's 8x16 font
// into block BL.
constexpr uint8_t kCharacterGenerator = 0x11;
}  // namespace VideoFunction

namespace PaletteControl {
constexpr uint8_t kSetBlink = 0x03;
}

namespace FontFunction {
constexpr uint8_t kLoadUserFont = 0x00;
constexpr uint8_t kLoadUserFontAndRows = 0x10;  // the same, and the rows set for its height
constexpr uint8_t kMapSelect = 0x03;
constexpr uint8_t kLoadRom8x16 = 0x04;
constexpr uint8_t kLoadRom8x16AndRows = 0x14;

// The character map select value that shows font block `block` (0-3) on both maps:
//   bits 3-2 map A, bits 1-0 map B (bits 5 and 4, the high bits of blocks 4-7, stay 0).
constexpr uint8_t MapSelectOf(uint8_t block) {
  return static_cast<uint8_t>(block * 5);
}
static_assert(MapSelectOf(1) == 0x05 && MapSelectOf(3) == 0x0F);
}  // namespace FontFunction
