// The video BIOS keeps everything about the screen in its data area at 0040:0000, and
// programs read it there directly, so this BIOS keeps no state of its own. Setting a mode
// clears the screen (unless bit 7 of the mode asks it not to), homes the cursor of every
// page and loads the mode's default cursor shape; text modes come back with 25 rows.

#include "vpc/parts/bios.h"
#include "pc/video_bios.h"

#include <algorithm>

namespace {
constexpr uint8_t kKeepMemoryBit = 0x80;
// Must stay a power of two, because Interrupt10 masks page numbers with kPages - 1.
constexpr int kPages = 8;
constexpr uint8_t kBlankAttribute = 0x07;

bool IsTextMode(uint8_t mode) {
  return mode <= 3 || mode == VideoMode::kMonochrome;
}

// Text columns the BIOS reports: the 320-pixel-wide modes have 40, the others 80.
int ColumnsOf(uint8_t mode) {
  switch (mode) {
    case 0x00:
    case 0x01:
    case 0x04:
    case 0x05:
    case 0x0D:
    case 0x13:
      return 40;
    default:
      return 80;
  }
}
}  // namespace

// Works through the data area alone and draws nothing. The accessors below read these same bytes
// back, so every later call sees the new mode.
void Bios::SetVideoState(uint8_t mode, uint8_t rows) {
  // Replacing 0 here also keeps the rows - 1 stored further down from wrapping to 255.
  if (rows == 0) {
    rows = 25;
  }
  const int columns = ColumnsOf(mode);
  const bool mono = mode == VideoMode::kMonochrome;
  memory_.SetByte(Segment::kBiosData, BiosData::kVideoMode, mode);
  memory_.SetByte(Segment::kBiosData, BiosData::kColumns, static_cast<uint8_t>(columns));
  memory_.SetByte(Segment::kBiosData, BiosData::kColumns + 1, 0);
  // Text pages are rounded up to a multiple of 256 bytes: 80 by 25 needs 4000 and gets 4096, 40 by
  // 25 needs 2000 and gets 2048.
  const int page_bytes = IsTextMode(mode) ? ((columns * rows * 2 + 0xFF) & ~0xFF) : 0x10000;
  memory_.SetByte(Segment::kBiosData, BiosData::kPageBytes, static_cast<uint8_t>(page_bytes));
  memory_.SetByte(Segment::kBiosData, BiosData::kPageBytes + 1,
                  static_cast<uint8_t>(page_bytes >> 8));
  memory_.SetByte(Segment::kBiosData, BiosData::kPageOffset, 0);
  memory_.SetByte(Segment::kBiosData, BiosData::kPageOffset + 1, 0);
  for (int page = 0; page < kPages; ++page) {
    memory_.SetByte(Segment::kBiosData, BiosData::kCursorPosition + 2 * page, 0);
    memory_.SetByte(Segment::kBiosData, BiosData::kCursorPosition + 2 * page + 1, 0);
  }
  const CursorShape shape = mono ? CursorShape{.start_line = 0x0B, .end_line = 0x0C}
                                 : CursorShape{.start_line = 6, .end_line = 7};
  memory_.SetByte(Segment::kBiosData, BiosData::kCursorEndLine, shape.end_line);
  memory_.SetByte(Segment::kBiosData, BiosData::kCursorStartLine, shape.start_line);
  memory_.SetByte(Segment::kBiosData, BiosData::kActivePage, 0);
  // The CRT controller's index port, which sits at a different address on monochrome and colour
  // adapters.
  const uint16_t crtc = mono ? 0x3B4 : 0x3D4;
  memory_.SetByte(Segment::kBiosData, BiosData::kCrtcPort, static_cast<uint8_t>(crtc));
  memory_.SetByte(Segment::kBiosData, BiosData::kCrtcPort + 1, static_cast<uint8_t>(crtc >> 8));
  memory_.SetByte(Segment::kBiosData, BiosData::kRowsMinusOne, static_cast<uint8_t>(rows - 1));
  memory_.SetByte(Segment::kBiosData, BiosData::kCharacterHeight,
                  static_cast<uint8_t>(mono ? 14 : (rows > 25 ? 8 : 16)));
  memory_.SetByte(Segment::kBiosData, BiosData::kCharacterHeight + 1, 0);
}

void Bios::SetVideoMode(uint8_t mode) {
  // Taken before the next line strips the bit. Mode 0x83 is thus stored and classified as mode 3,
  // with its screen contents kept.
  const bool keep_memory = (mode & kKeepMemoryBit) != 0;
  mode &= static_cast<uint8_t>(~kKeepMemoryBit);
  // Has to come before the clearing, since TextSegment() picks the segment from the mode stored
  // here.
  SetVideoState(mode, 25);
  attributes_.Reset();
  characters_.Reset();
  // The return comes after the resets, so a mode set that keeps memory still puts back the ROM
  // font in block 0 and 9-dot cells.
  if (keep_memory) {
    return;
  }
  if (IsTextMode(mode)) {
    // The whole 32 KiB window of the adapter, every page, as blank cells.
    for (uint16_t offset = 0; offset < 0x8000; offset += 2) {
      memory_.SetByte(TextSegment(), offset, ' ');
      memory_.SetByte(TextSegment(), offset + 1, kBlankAttribute);
    }
  } else {
    // The counter is wider than the offset because a 16-bit one would wrap to 0 before reaching
    // 0x10000 and the loop would never end.
    for (uint32_t offset = 0; offset < 0x10000; ++offset) {
      memory_.SetByte(Segment::kGraphics, static_cast<uint16_t>(offset), 0);
    }
  }
}

void Bios::SetBlink(bool on) {
  attributes_.SetBlinkEnabled(on);
}

void Bios::LoadFont(int block, const uint8_t* glyphs, int first, int count, int height) {
  characters_.Load(block, glyphs, first, count, height);
}

void Bios::SetMapSelect(uint8_t value) {
  characters_.SetMapSelect(value);
}

void Bios::SetEightDotCells(bool on) {
  characters_.SetEightDotCells(on);
}

uint8_t Bios::VideoMode() const {
  return memory_.Byte(Segment::kBiosData, BiosData::kVideoMode);
}

// Joins the word SetVideoState stored low byte first.
int Bios::Columns() const {
  return memory_.Byte(Segment::kBiosData, BiosData::kColumns) |
         (memory_.Byte(Segment::kBiosData, BiosData::kColumns + 1) << 8);
}

int Bios::Rows() const {
  return TextRows(memory_.Byte(Segment::kBiosData, BiosData::kRowsMinusOne));
}

uint8_t Bios::CursorColumn0() const {
  return memory_.Byte(Segment::kBiosData, BiosData::kCursorPosition);
}

uint8_t Bios::CursorRow0() const {
  return memory_.Byte(Segment::kBiosData, BiosData::kCursorPosition + 1);
}

// Page 0's entry holds the column in its first byte and the row in its second. Neither is checked
// against the screen size.
void Bios::SetCursorPosition0(uint8_t column, uint8_t row) {
  memory_.SetByte(Segment::kBiosData, BiosData::kCursorPosition, column);
  memory_.SetByte(Segment::kBiosData, BiosData::kCursorPosition + 1, row);
}

CursorShape Bios::Cursor() const {
  return CursorShape{.start_line = memory_.Byte(Segment::kBiosData, BiosData::kCursorStartLine),
                     .end_line = memory_.Byte(Segment::kBiosData, BiosData::kCursorEndLine)};
}

// Follows the mode byte in the data area at each call; every mode but monochrome, graphics modes
// included, gives the colour segment.
uint16_t Bios::TextSegment() const {
  return VideoMode() == VideoMode::kMonochrome ? Segment::kMonoText : Segment::kColourText;
}

// Works on local copies of the cursor and stores them once at the end, after any scroll.
void Bios::Teletype(uint8_t character) {
  constexpr uint8_t kBell = 7;
  constexpr uint8_t kBackspace = 8;
  constexpr uint8_t kLineFeed = 10;
  constexpr uint8_t kCarriageReturn = 13;
  const int columns = Columns();
  const int rows = Rows();
  const uint16_t segment = TextSegment();
  int column0 = CursorColumn0();
  int row0 = CursorRow0();
  // Two bytes a cell: column 79 of row 24 on an 80-column screen is at (24 * 80 + 79) * 2 = 3998.
  auto offset_of = [columns](int column, int row) {
    return static_cast<uint16_t>((row * columns + column) * 2);
  };
  bool next_row = false;
  switch (character) {
    case kBell:
      return;
    case kBackspace:
      // Backspace only moves the cursor: it stops at column 0 and erases nothing.
      column0 = column0 > 0 ? column0 - 1 : 0;
      break;
    case kCarriageReturn:
      column0 = 0;
      break;
    case kLineFeed:
      // The column stays, so a new line needs a carriage return as well.
      next_row = true;
      break;
    default:
      memory_.SetByte(segment, offset_of(column0, row0), character);
      // A character written in column 79 of 80 wraps at once, rather than when the next one
      // arrives.
      if (++column0 >= columns) {
        column0 = 0;
        next_row = true;
      }
      break;
  }
  // The row advances only if next_row is set. On 25 rows, leaving row 24 gives 25, which scrolls
  // and puts the cursor back on row 24.
  if (next_row && ++row0 >= rows) {
    row0 = rows - 1;
    // Read before the bottom row is blanked. After a wrap column0 is already 0, so the attribute
    // comes from the row's first cell; after a line feed it comes from the cursor's own column.
    const uint8_t fill = memory_.Byte(segment, offset_of(column0, row0) + 1);
    const int bytes = (rows - 1) * columns * 2;
    // Copies upwards in memory, each byte from one row further on, so every source is read before
    // it is overwritten. At 80 by 25 that is 3840 bytes, each from 160 ahead.
    for (int i = 0; i < bytes; ++i) {
      memory_.SetByte(segment, static_cast<uint16_t>(i),
                      memory_.Byte(segment, static_cast<uint16_t>(i + columns * 2)));
    }
    for (int column = 0; column < columns; ++column) {
      memory_.SetByte(segment, offset_of(column, row0), ' ');
      memory_.SetByte(segment, offset_of(column, row0) + 1, fill);
    }
  }
  SetCursorPosition0(static_cast<uint8_t>(column0), static_cast<uint8_t>(row0));
}

// Dispatches on AH; results go back in the same registers.
void Bios::Interrupt10(Registers& registers) {
  switch (registers.ah()) {
    case VideoFunction::kSetMode:
      SetVideoMode(registers.al());
      break;
    case VideoFunction::kSetCursorShape:
      // Stored unmasked, so bit 5 of the start line survives for CursorShape::Visible(), which
      // treats it as cursor off.
      memory_.SetByte(Segment::kBiosData, BiosData::kCursorEndLine, registers.cl());
      memory_.SetByte(Segment::kBiosData, BiosData::kCursorStartLine, registers.ch());
      break;
    case VideoFunction::kSetCursorPosition: {
      // Wraps the page into 0-7 so that the write stays within the eight cursor entries: page 9
      // means page 1.
      const int page = registers.bh() & (kPages - 1);
      memory_.SetByte(Segment::kBiosData, BiosData::kCursorPosition + 2 * page, registers.dl());
      memory_.SetByte(Segment::kBiosData, BiosData::kCursorPosition + 2 * page + 1, registers.dh());
      break;
    }
    case VideoFunction::kGetCursorPosition: {
      const int page = registers.bh() & (kPages - 1);
      registers.set_dl(memory_.Byte(Segment::kBiosData, BiosData::kCursorPosition + 2 * page));
      registers.set_dh(memory_.Byte(Segment::kBiosData, BiosData::kCursorPosition + 2 * page + 1));
      const CursorShape shape = Cursor();
      registers.set_ch(shape.start_line);
      registers.set_cl(shape.end_line);
      break;
    }
    case VideoFunction::kTeletype:
      Teletype(registers.al());
      break;
    case VideoFunction::kPaletteControl:
      if (registers.al() == PaletteControl::kSetBlink) {
        // BL alone decides; whatever is in BH is ignored.
        SetBlink((registers.bx & 0xFF) != 0);
      }
      break;
    case VideoFunction::kCharacterGenerator: {
      // The low three bits of BL name the block, used only by the ROM loads; the map select takes
      // the whole of BL.
      const int block = registers.bx & 0x07;
      switch (registers.al()) {
        case FontFunction::kMapSelect:
          SetMapSelect(static_cast<uint8_t>(registers.bx));
          break;
        // Both forms leave the row count and character height in the data area untouched.
        case FontFunction::kLoadRom8x16:
        case FontFunction::kLoadRom8x16AndRows:
          characters_.LoadRom(block);
          break;
        default:
          break;
      }
      break;
    }
    case VideoFunction::kGetVideoMode:
      registers.set_al(VideoMode());
      // The column count is a word that programs can change in memory, so it is capped to fit AH;
      // a plain cast would turn 256 into 0.
      registers.set_ah(static_cast<uint8_t>(std::min(Columns(), 255)));
      registers.set_bh(memory_.Byte(Segment::kBiosData, BiosData::kActivePage));
      break;
    default:
      break;  // functions this machine has no use for leave the registers alone
  }
}
