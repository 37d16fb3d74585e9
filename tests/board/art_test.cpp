// The art reader against small art files of our own: each case is the bytes an art editor
// would write and the cells the show must carry for them.

#include "board/art.h"
#include "board/board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/board/expect_refusal.h"

namespace {

// The iterator range copies the string by its length, so zero bytes inside a case survive, and
// bytes from 0x80 up keep their bit pattern whether char is signed or not.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// SAUCE text fields have a fixed size and no terminator: longer text is cut at `size`, shorter
// text is filled with spaces. The resize keeps the offsets of the fields behind it right, which
// Width and with_font rely on.
std::string Field(const std::string& text, std::size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, ' ');
  return field;
}

// A SAUCE record (and comment block) behind `content`, as art tools append them.
std::string WithSauce(const std::string& content,
                      uint8_t data_type,
                      uint8_t file_type,
                      uint8_t flags = 0,
                      const std::vector<std::string>& comments = {}) {
  // The 0x1A ends the art for a reader that goes byte by byte; the comment block and the record
  // follow it, in that order.
  std::string file = content + "\x1A";
  if (!comments.empty()) {
    file += "COMNT";
    for (const std::string& comment : comments) {
      // A comment line takes exactly 64 bytes, so the block's size follows from the count stored
      // in the record: two comments make 5 + 2 * 64 = 133 bytes.
      file += Field(comment, 64);
    }
  }
  // The fields must add up to 128 bytes: 7 + 35 + 20 + 20 + 8 = 90 here, 4 for the file size, 2
  // type bytes, 8 for the four numbers, the comment count, the flags and 22 for the font name.
  std::string record = "SAUCE00" + Field("Harbour Lights", 35) + Field("Quill", 20) +
                       Field("Reef Guild", 20) + "20261222";
  record += std::string(4, '\0');
  record += static_cast<char>(data_type);
  record += static_cast<char>(file_type);
  // Two little-endian numbers, 80 columns and 25 rows, then two left at zero. The explicit length
  // of 4 is needed because the literal holds zero bytes, at which a plain conversion to a string
  // would stop.
  record += std::string("\x50\x00\x19\x00", 4) + std::string(4, '\0');
  // Must agree with the number of 64-byte lines written above, since the block in front of the
  // record carries no count of its own.
  record += static_cast<char>(comments.size());
  record += static_cast<char>(flags);
  record += std::string(22, '\0');
  return file + record;
}

// The SAUCE record's width (its first number) set to `width`.
std::string Width(std::string file, uint16_t width) {
  // The record is the last 128 bytes of the file and its first number sits at offset 96 (90 + 4 +
  // 2), so this works only on a string that WithSauce has finished, with nothing appended after
  // it.
  const std::size_t at = file.size() - 128 + 96;
  file[at] = static_cast<char>(width & 0xFF);
  // Low byte first: a width of 100 is stored as 0x64 0x00.
  file[at + 1] = static_cast<char>(width >> 8);
  return file;
}

// One cell to look up after reading. Row and column count from 1, as in the ANSI cursor sequences
// of the cases; the test subtracts 1 before it asks the art. The defaults describe an untouched
// cell, a space in light grey on black.
struct Expected {
  int row = 1;  // 1-based
  int column = 1;
  char character = ' ';
  uint8_t attribute = 0x07;
};

struct Case {
  const char* name = "";
  std::string file;
  ArtFormat format = ArtFormat::kAnsi;
  std::vector<Expected> cells;
  int rows = 0;  // 0: not checked
};

// Puts the two bytes ESC and [ in front, so a case shows only the numbers and the final letter:
// Esc("31m") is the sequence for red.
std::string Esc(const std::string& sequence) {
  return "\x1B[" + sequence;
}

TEST(ArtReader, DrawsEachFileIntoTheExpectedCells) {
  const std::string eighty(80, 'a');
  // 80 pairs of character and attribute, 160 bytes. The character is the last digit of the 0-based
  // column, so column 80 holds '9' (79 % 10), and the 0x1F on the first cell marks where a row
  // starts: with two copies in a file, a wrong row width would put the second mark somewhere other
  // than row 2, column 1.
  std::string bin_row;
  for (int column = 0; column < 80; ++column) {
    bin_row += static_cast<char>('0' + column % 10);
    bin_row += static_cast<char>(column == 0 ? 0x1F : 0x07);
  }
  std::string narrow_bin;  // 40 columns a row, as SAUCE says
  // The 41st cell is the only 'Y'. At 40 columns a row it must land in row 2, column 1; at 80 it
  // would sit in row 1. The case passes 20 as the SAUCE file type, which for binary text is half
  // the width.
  for (int i = 0; i < 80; ++i) {
    narrow_bin += i == 40 ? 'Y' : 'x';
    narrow_bin += '\x2E';
  }
  // Signature, then width 2 and height 1, low byte first. Each XB case adds the two bytes that
  // complete the header, the font height and the flags, before its cells.
  const std::string xbin_header = std::string("XBIN\x1A", 5) + std::string("\x02\x00\x01\x00", 4);
  // Attributes hold the background in the high digit and the text colour in the low one. Bold adds
  // 8 to the text colour: SGR 1, 32 and 45 give 0x5A. Reverse swaps the digits: 34 on 43 would be
  // 0x61 and becomes 0x16. In the compressed XB case 0xC1 means a run of both bytes, with a count
  // of 1 + 1 = 2 cells. Some literals are split after a hex escape because a following letter such
  // as c or B would be read as part of the escape.
  const Case cases[] = {
      {.name = "plain text is light grey on black",
       .file = "Hi",
       .cells = {{1, 1, 'H', 0x07}, {1, 2, 'i', 0x07}},
       .rows = 1},
      {.name = "ANSI colours in the PC's order: red and blue, yellow and cyan swapped",
       .file = Esc("31m") + "r" + Esc("34m") + "b" + Esc("33m") + "y" + Esc("36m") + "c" +
               Esc("42m") + "g",
       .cells = {{1, 1, 'r', 0x04},
                 {1, 2, 'b', 0x01},
                 {1, 3, 'y', 0x06},
                 {1, 4, 'c', 0x03},
                 {1, 5, 'g', 0x23}}},
      {.name = "bold stays through later colours until SGR 0",
       .file = Esc("1m") + "a" + Esc("32m") + "b" + Esc("45m") + "c" + Esc("0m") + "d",
       .cells = {{1, 1, 'a', 0x0F}, {1, 2, 'b', 0x0A}, {1, 3, 'c', 0x5A}, {1, 4, 'd', 0x07}}},
      {.name = "blink sets bit 7, reverse swaps the colours",
       .file = Esc("5;31m") + "k" + Esc("0;7;34;43m") + "v",
       .cells = {{1, 1, 'k', 0x84}, {1, 2, 'v', 0x16}}},
      {.name = "iCE art keeps bit 7 for the bright background",
       .file = WithSauce(Esc("5;44m") + "i", 1, 1, 0x01),
       .cells = {{1, 1, 'i', 0x97}}},
      {.name = "cursor moves stop at the edges",
       .file = "ab" + Esc("5A") + Esc("3D") + "X" + Esc("200C") + "E" + Esc("2B") + Esc("9D") + "F",
       .cells = {{1, 1, 'X', 0x07}, {1, 80, 'E', 0x07}, {4, 1, 'F', 0x07}}},
      {.name = "CUP and HVP are 1-based, missing numbers are 1",
       .file = Esc("3;10H") + "p" + Esc("H") + "q" + Esc("2;5f") + "r" + Esc(";7H") + "s",
       .cells = {{3, 10, 'p', 0x07}, {1, 1, 'q', 0x07}, {2, 5, 'r', 0x07}, {1, 7, 's', 0x07}}},
      {.name = "writing column 80 moves on at once, so 80 and CRLF leave a blank row",
       .file = eighty + "\r\n" + "b",
       .cells = {{1, 80, 'a', 0x07}, {2, 1, ' ', 0x07}, {3, 1, 'b', 0x07}},
       .rows = 3},
      {.name = "LF alone goes to column 1 of the next row",
       .file = "ab\ncd",
       .cells = {{2, 1, 'c', 0x07}, {2, 2, 'd', 0x07}}},
      {.name = "save and restore the cursor",
       .file = "ab" + Esc("s") + "cd" + Esc("u") + "X",
       .cells = {{1, 3, 'X', 0x07}, {1, 4, 'd', 0x07}}},
      {.name = "a palette change and a line speed are for terminals: nothing is drawn",
       .file = "a\x1B]4;1;rgb:ff/00/00\x1B\\b\x1B]4;2;#00ff00\x07"
               "c" +
               Esc("0;11*r") + "d",
       .cells = {{1, 1, 'a', 0x07}, {1, 2, 'b', 0x07}, {1, 3, 'c', 0x07}, {1, 4, 'd', 0x07}},
       .rows = 1},
      {.name = "the first 0x1A ends the art",
       .file = "ab\x1A"
               "cd",
       .cells = {{1, 2, 'b', 0x07}, {1, 3, ' ', 0x07}},
       .rows = 1},
      {.name = "erase line from the cursor on",
       .file = "abcd" + Esc("2D") + Esc("K"),
       .cells = {{1, 2, 'b', 0x07}, {1, 3, ' ', 0x07}, {1, 4, ' ', 0x07}}},
      {.name = "erase display clears and homes",
       .file = "ab\r\nxy" + Esc("2J") + Esc("44m") + "z",
       .cells = {{1, 1, 'z', 0x17}, {1, 2, ' ', 0x07}, {2, 1, ' ', 0x07}}},
      {.name = "unknown and 24-bit sequences are skipped",
       .file = Esc("38;2;255;0;0m") + "a" + Esc("?7h") + "b" + Esc("48;5;200m") + "c" +
               Esc("1;38;5;9;32m") + "d" + Esc("=5l") + "e",
       .cells = {{1, 1, 'a', 0x07},
                 {1, 2, 'b', 0x07},
                 {1, 3, 'c', 0x07},
                 {1, 4, 'd', 0x0A},
                 {1, 5, 'e', 0x0A}}},
      {.name = "other control bytes are glyphs",
       .file = std::string("\x01\x07\x09\x1B", 4) + "x",
       .cells = {{1, 1, '\x01', 0x07},
                 {1, 2, '\x07', 0x07},
                 {1, 3, '\x09', 0x07},
                 {1, 4, '\x1B', 0x07},
                 {1, 5, 'x', 0x07}}},
      {.name = "SAUCE without comments is not drawn",
       .file = WithSauce("art", 1, 1),
       .cells = {{1, 3, 't', 0x07}, {1, 4, ' ', 0x07}},
       .rows = 1},
      {.name = "SAUCE with comments is not drawn",
       .file = WithSauce("art", 1, 1, 0, {"for Moonshell", "second line"}),
       .cells = {{1, 3, 't', 0x07}, {1, 4, ' ', 0x07}},
       .rows = 1},
      {.name = "BIN without SAUCE: 160 bytes a row",
       .file = bin_row + bin_row,
       .format = ArtFormat::kBinaryText,
       .cells = {{1, 1, '0', 0x1F}, {1, 80, '9', 0x07}, {2, 1, '0', 0x1F}},
       .rows = 2},
      {.name = "BIN with its width from SAUCE",
       .file = WithSauce(narrow_bin, 5, 20),
       .format = ArtFormat::kBinaryText,
       .cells = {{1, 40, 'x', 0x2E}, {1, 41, ' ', 0x07}, {2, 1, 'Y', 0x2E}},
       .rows = 2},
      {.name = "XB, raw cells",
       .file = xbin_header + std::string(1, '\0') + std::string(1, '\0') +
               "A\x1E"
               "B\x4F",
       .format = ArtFormat::kXBin,
       .cells = {{1, 1, 'A', 0x1E}, {1, 2, 'B', 0x4F}, {1, 3, ' ', 0x07}},
       .rows = 1},
      {.name = "XB, compressed: a run of both",
       .file = xbin_header + std::string(1, '\x10') + std::string(1, '\x04') +
               "\xC1"
               "Z\x2A",
       .format = ArtFormat::kXBin,
       .cells = {{1, 1, 'Z', 0x2A}, {1, 2, 'Z', 0x2A}, {1, 3, ' ', 0x07}},
       .rows = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = Bytes(c.file);
    const Art art = ReadArt(file, c.format, "art");
    // Cases that leave `rows` at 0 are only about cells; where it is given, it also shows that
    // nothing behind the art, such as a SAUCE record, was drawn as extra rows.
    if (c.rows > 0) {
      EXPECT_EQ(art.rows, c.rows);
    }
    for (const Expected& e : c.cells) {
      // Asserted rather than expected, so that the lookup below is not made for a row the art does
      // not have. A failure here leaves the whole test, and the cases after it do not run.
      ASSERT_LT(e.row - 1, art.rows) << "row " << e.row;
      const ScreenCell& cell = art.At(e.row - 1, e.column - 1);
      // The expected character is a char, which may be signed, so it is cast before the
      // comparison; glyphs from 0x80 up would otherwise compare as negative numbers.
      EXPECT_EQ(cell.character, static_cast<uint8_t>(e.character))
          << "row " << e.row << ", column " << e.column;
      // Widened to int so that a failure prints the attribute as a number and not as a character.
      EXPECT_EQ(int{cell.attribute}, int{e.attribute})
          << "row " << e.row << ", column " << e.column;
    }
  }
}

// What in a file turns iCE colours on, and what the reader says set them.
TEST(ArtReader, IceColoursFromTheSauceFlagTheSequenceOrTheXBinHeader) {
  // One cell wide, one row high, font height 16. The flags byte is left off, and the case that
  // uses this header appends it: 0x08, the non-blink bit.
  const std::string xbin = std::string("XBIN\x1A\x01\x00\x01\x00\x10", 10);
  // `source` carries both expectations: an empty one means the art must blink and name no source,
  // any other text means iCE is on and the reader gives exactly that text.
  struct IceCase {
    const char* name = "";
    std::string file;
    ArtFormat format = ArtFormat::kAnsi;
    std::string source = {};  // empty: blinking
  };
  // ESC[?33h counts even after the cell it affects, because the mode belongs to the whole picture,
  // and a later ESC[?33l cancels it. ESC[?33;1h has a second number and does not count. When the
  // sequence and the SAUCE flag both apply, both are named, the sequence first.
  const IceCase cases[] = {
      {.name = "plain ANSI blinks", .file = Esc("5;44m") + "i"},
      {.name = "SAUCE flag",
       .file = WithSauce(Esc("5;44m") + "i", 1, 1, 0x01),
       .source = "the SAUCE record's iCE flag"},
      {.name = "ESC[?33h anywhere",
       .file = Esc("5;44m") + "i" + Esc("?33h"),
       .source = "ESC[?33h in the art"},
      {.name = "ESC[?33h, then ESC[?33l", .file = Esc("?33h") + "i" + Esc("?33l")},
      {.name = "both",
       .file = WithSauce(Esc("?33h") + "i", 1, 1, 0x01),
       .source = "ESC[?33h in the art and the SAUCE record's iCE flag"},
      {.name = "another private mode is not iCE", .file = Esc("?7h") + Esc("?33;1h") + "i"},
      {.name = "BIN with the SAUCE flag",
       .file = WithSauce("i\x9F", 5, 1, 0x01),
       .format = ArtFormat::kBinaryText,
       .source = "the SAUCE record's iCE flag"},
      {.name = "XBin's non-blink flag",
       .file = xbin + "\x08" + "i\x9F",
       .format = ArtFormat::kXBin,
       .source = "the XBin header's non-blink flag"},
  };
  for (const IceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Art art = ReadArt(Bytes(c.file), c.format, "a");
    EXPECT_EQ(art.ice, !c.source.empty());
    EXPECT_EQ(art.ice_source, c.source);
    // The first cell is 'i' in each case, so this also shows that the mode sequences and headers
    // draw nothing themselves.
    EXPECT_EQ(art.At(0, 0).character, 'i');
  }
}

// An XBin file's palette and font come through to the board; a palette that is exactly the
// standard one is no palette of its own.
TEST(ArtReader, XBinPaletteAndFontAreTaken) {
  std::string palette;
  // 16 colours of three bytes, with values 10 to 57: inside the 0-63 a VGA takes, so the palette
  // is not refused, and different from the standard one, so it is kept.
  for (int i = 0; i < 48; ++i) {
    palette += static_cast<char>(i + 10);
  }
  std::string font;
  // 256 glyphs of 16 rows. Cutting i * 7 to a byte runs through all 256 values before it repeats,
  // so a font read a few bytes too early or too late would not compare equal.
  for (int i = 0; i < 4096; ++i) {
    font += static_cast<char>(i * 7);
  }
  // Two columns, one row, font height 16, without the flags byte. Flags of 3 announce a palette
  // and a font, flags of 1 a palette alone, and the parts must follow in the order palette, font,
  // cells.
  const std::string header = std::string("XBIN\x1A\x02\x00\x01\x00\x10", 10);
  const Art art =
      ReadArt(Bytes(header + "\x03" + palette + font + "AB\x1Ez"), ArtFormat::kXBin, "a");
  // The palette is optional, so its presence is asserted before it is dereferenced below.
  ASSERT_TRUE(art.palette);
  EXPECT_EQ(std::string(art.palette->begin(), art.palette->end()), palette);
  EXPECT_EQ(std::string(art.font.begin(), art.font.end()), font);
  // The cell bytes pair up as 'A' with attribute 'B', then 0x1E with attribute 'z'; a palette or
  // font taken at the wrong length would shift them.
  EXPECT_EQ(art.At(0, 0).character, 'A');
  EXPECT_EQ(art.At(0, 1).attribute, 'z');

  // The length of 48 has to be given: the first byte is zero, and without it the string would come
  // out empty.
  const std::string standard(
      "\x00\x00\x00\x00\x00\x2A\x00\x2A\x00\x00\x2A\x2A"
      "\x2A\x00\x00\x2A\x00\x2A\x2A\x15\x00\x2A\x2A\x2A"
      "\x15\x15\x15\x15\x15\x3F\x15\x3F\x15\x15\x3F\x3F"
      "\x3F\x15\x15\x3F\x15\x3F\x3F\x3F\x15\x3F\x3F\x3F",
      48);
  // The flags name no font here, so the cells follow directly on the palette and the art's font
  // must stay empty.
  const Art plain = ReadArt(Bytes(header + "\x01" + standard + "AB\x1Ez"), ArtFormat::kXBin, "a");
  EXPECT_FALSE(plain.palette) << "the standard 16 colours are no palette of the art's own";
  EXPECT_TRUE(plain.font.empty());
}

TEST(ArtReader, SauceGivesTitleAuthorGroupAndComments) {
  // Title, author and group are the fixed texts WithSauce writes. They and the comments are stored
  // padded with spaces, so the comparisons below also require the padding to be trimmed off.
  const std::vector<uint8_t> file =
      Bytes(WithSauce("x", 1, 1, 0x01, {"drawn for Moonshell", "second"}));
  const Art art = ReadArt(file, ArtFormat::kAnsi, "art");
  ASSERT_TRUE(art.sauce.has_value());
  EXPECT_EQ(art.sauce->title, "Harbour Lights");
  EXPECT_EQ(art.sauce->author, "Quill");
  EXPECT_EQ(art.sauce->group, "Reef Guild");
  EXPECT_EQ(art.sauce->comments, (std::vector<std::string>{"drawn for Moonshell", "second"}));
  EXPECT_TRUE(art.ice);
  // Without a record the field has no value at all, rather than a record of empty texts.
  EXPECT_FALSE(ReadArt(Bytes("x"), ArtFormat::kAnsi, "art").sauce.has_value());
}

// Wide art keeps its width; the show's 80 columns are a window of it, with a warning for
// the columns left out.
TEST(ArtReader, WideArtIsAWindowOfEightyColumnsWithAWarning) {
  // 100 cells of character and attribute, 'k' in columns 1-80 and 'w' in 81-100, so the letter
  // alone tells on which side of the normal window a cell lies.
  std::string row;
  for (int column = 0; column < 100; ++column) {
    row += column < 80 ? 'k' : 'w';
    row += '\x07';
  }
  std::string ansi;
  for (int column = 0; column < 100; ++column) {
    ansi += column < 80 ? 'k' : 'w';
  }
  // Four more letters after the 100 show where the row wraps: 'n' must open row 2 if the width
  // from SAUCE is used.
  ansi += "next";
  struct WideCase {
    const char* name;
    std::string file;
    ArtFormat format;
  };
  // The two formats state their width differently: binary text as half of it in the file type, 50
  // for 100 columns, and ANSI as the record's first number, which Width overwrites.
  const WideCase cases[] = {
      {"binary text 100 wide", WithSauce(row, 5, 50), ArtFormat::kBinaryText},
      {"ANSI made for 100 columns, wrapping there", Width(WithSauce(ansi, 1, 1), 100),
       ArtFormat::kAnsi},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Art art = ReadArt(Bytes(c.file), c.format, "wide");
    EXPECT_EQ(art.columns, 100);
    EXPECT_EQ(art.At(0, 79).character, 'k');
    // The art itself keeps the columns past 80; leaving them out is AdvertWindow's work, so the
    // choice of another window remains possible.
    EXPECT_EQ(art.At(0, 99).character, 'w');
    std::vector<std::string> warnings;
    EXPECT_EQ(AdvertWindow(art, 1, "wide", warnings)[79].character, 'k');
    EXPECT_EQ(warnings, std::vector<std::string>{"wide: the art is 100 columns wide; columns "
                                                 "81-100 are left out (--columns-from N picks "
                                                 "another 80)"});
    // AdvertWindow takes no column argument: the first column travels with the art from ReadArt.
    // It is 0-based, so 30 starts the window at column 31.
    const Art shifted = ReadArt(Bytes(c.file), c.format, "wide",
                                ArtWindow{.rows = 25, .first_column0 = 30, .columns = 80});
    // The vector is used a second time and compared whole, so the first call's warning must not
    // remain in it.
    warnings.clear();
    const CellImage window = AdvertWindow(shifted, 1, "wide", warnings);
    // Window cell n shows art column n + 31, counted from 1: cell 49 is column 80, the last 'k',
    // cell 50 is column 81, the first 'w', cell 69 is column 100, and cell 70 lies past the art
    // and is blank.
    EXPECT_EQ(window[49].character, 'k');
    EXPECT_EQ(window[50].character, 'w');
    EXPECT_EQ(window[69].character, 'w');
    EXPECT_EQ(window[70].character, ' ');
    EXPECT_EQ(warnings, std::vector<std::string>{"wide: the art is 100 columns wide; columns "
                                                 "1-30 are left out (--columns-from N picks "
                                                 "another 80)"});
  }
  const Art ansi_art = ReadArt(Bytes(Width(WithSauce(ansi, 1, 1), 100)), ArtFormat::kAnsi, "wide");
  EXPECT_EQ(ansi_art.At(1, 0).character, 'n') << "the row wraps at column 100";
  std::vector<std::string> warnings;
  // A 0-based first column of 100 is one past the last, 99. The message gives it as 101, counted
  // from 1 as the option is.
  ExpectRefusal(
      [&] {
        AdvertWindow(ReadArt(Bytes(Width(WithSauce(ansi, 1, 1), 100)), ArtFormat::kAnsi, "wide",
                             ArtWindow{.rows = 25, .first_column0 = 100, .columns = 80}),
                     1, "wide", warnings);
      },
      "wide: --columns-from 101 is outside the art's 100 columns");
}

// What the show cannot keep of an art, one line each: PabloDraw's 24-bit colours, a font
// other than the VGA's named by SAUCE, a SAUCE width under 80.
TEST(ArtReader, WarnsOfWhatTheShowLeavesOut) {
  // The font name is the record's last field, 22 bytes from offset 106. The bytes behind the name
  // are set to zero, so a second call replaces a longer name completely.
  auto with_font = [](std::string file, const std::string& font) {
    const std::size_t at = file.size() - 128 + 106;
    for (std::size_t i = 0; i < 22; ++i) {
      file[at + i] = i < font.size() ? font[i] : '\0';
    }
    return file;
  };
  struct WarnCase {
    const char* name;
    std::string file;
    std::vector<std::string> warnings;
  };
  // Two 24-bit sequences in one file give a single warning. A control byte in a font name is
  // expected spelled out, as the four characters \x1b, so that printing the warning does not send
  // a real escape sequence to the terminal.
  const WarnCase cases[] = {
      {"24-bit colours",
       Esc("1;255;128;0t") + "hot" + Esc("0;0;0;64t") + "cold",
       {"a.ans: it sets 24-bit colours (ESC[...t, PabloDraw's); the show has the VGA's 16 and "
        "leaves them out"}},
      {"an Amiga font",
       with_font(WithSauce("topaz", 1, 1), "Amiga Topaz 1+"),
       {"a.ans: its SAUCE record names the font \"Amiga Topaz 1+\"; the show draws the IBM "
        "VGA's"}},
      {"a font name with a control byte",
       with_font(WithSauce("x", 1, 1), "C64\x1b[2J"),
       {"a.ans: its SAUCE record names the font \"C64\\x1b[2J\"; the show draws the IBM "
        "VGA's"}},
      {"the VGA's own fonts",
       with_font(with_font(WithSauce("vga", 1, 1), "IBM VGA50"), "IBM VGA"),
       {}},
      {"40 columns",
       Width(WithSauce("narrow", 1, 1), 40),
       {"a.ans: its SAUCE record makes it 40 columns wide; it is drawn on 80"}},
  };
  for (const WarnCase& c : cases) {
    SCOPED_TRACE(c.name);
    // These warnings come with the art from ReadArt, unlike those AdvertWindow puts into the
    // caller's vector. The whole list is compared, so an empty one means no warning at all.
    EXPECT_EQ(ReadArt(Bytes(c.file), ArtFormat::kAnsi, "a.ans").warnings, c.warnings);
  }
}

TEST(ArtReader, RefusesWhatTheShowCannotCarry) {
  // One cell, font height 16; the flags byte comes next in each case that uses this header. Its
  // two cell bytes are what the file cut short fails to deliver.
  const std::string xbin = std::string("XBIN\x1A", 5) + std::string("\x01\x00\x01\x00\x10", 5);
  struct Refusal {
    const char* name = "";
    std::string file;
    ArtFormat format = ArtFormat::kAnsi;
    std::string message;
  };
  // The sizes sit right at the limits. The bad intensity is palette byte 7, and 7 / 3 = 2 is the
  // colour named. 47 and 4095 bytes are one short of a palette and a font. 0xE9 0x03 is 1001
  // columns, one over the most allowed. Flags of 0x12 combine the font bit with the 512-character
  // bit, hence 8192 bytes of font.
  const Refusal refusals[] = {
      {.name = "XB palette past the DAC's six bits",
       .file = xbin + "\x01" + std::string(7, '\0') + "\x40" + std::string(40, '\0') + "A\x07",
       .format = ArtFormat::kXBin,
       .message = "a.xb: the XBin palette's colour 2 has an intensity of 64; a VGA takes 0-63"},
      {.name = "XB ending inside its palette",
       .file = xbin + "\x01" + std::string(47, '\0'),
       .format = ArtFormat::kXBin,
       .message = "a.xb: the XBin file ends inside its palette"},
      {.name = "XB ending inside its font",
       .file = xbin + "\x02" + std::string(4095, '\0'),
       .format = ArtFormat::kXBin,
       .message = "a.xb: the XBin file ends inside its font"},
      {.name = "XB with an 8x8 font",
       .file = std::string("XBIN\x1A\x01\x00\x01\x00\x08\x02", 11) + std::string(2048, '\0'),
       .format = ArtFormat::kXBin,
       .message = "a.xb: the XBin art's font is 8x8; the show's 25 rows take an 8x16 font only"},
      {.name = "XB with 512 characters",
       .file = xbin + "\x12" + std::string(8192, '\0') + "A\x07",
       .format = ArtFormat::kXBin,
       .message = "a.xb: the XBin art brings a 512-character font; the show takes 256"},
      {.name = "XB cut short",
       .file = xbin + std::string(1, '\0') + "A",
       .format = ArtFormat::kXBin,
       .message = "a.xb: the XBin file holds 1 bytes of cells; its header promises 2"},
      {.name = "XB wider than any art",
       .file = std::string("XBIN\x1A\xE9\x03\x01\x00\x10\x00", 11),
       .format = ArtFormat::kXBin,
       .message =
           "a.xb: the XBin art is 1001 columns wide; the show has 80 and takes at most 1000"},
      {.name = "not XB at all",
       .file = "XBIM",
       .format = ArtFormat::kXBin,
       .message = "a.xb: not an XBin file (no \"XBIN\" header)"},
      {.name = "nothing drawn", .file = Esc("0m"), .message = "a.xb: the art draws nothing"},
      {.name = "art that never ends",
       .file =
           [] {
             std::string file;
             // 1700 moves of 9999 rows add up to 16,998,300, past the limit of 16,777,216, from
             // about 12 KB of input. The 'x' after them is what would have to be drawn down there.
             for (int i = 0; i < 1700; ++i) {
               file += Esc("9999B");
             }
             return file + "\r\nx";
           }(),
       .message = "a.xb: the art runs past row 16777216"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ExpectRefusal([&] { ReadArt(Bytes(r.file), r.format, "a.xb"); }, r.message);
  }
}

}  // namespace

namespace {

// The row counts from 1. Trailing spaces are dropped, and a blank row gives an empty string:
// find_last_not_of returns npos, and npos + 1 wraps to 0.
std::string RowText(const CellImage& image, int row) {
  std::string text;
  for (int column = 0; column < TextScreen::kColumns; ++column) {
    text += static_cast<char>(image[static_cast<std::size_t>((row - 1) * 80 + column)].character);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(AdvertWindow, TakesTwentyFiveRowsAndSaysWhatItLeavesOut) {
  std::string tall;
  // Each row carries its own number, so a window's first and last rows can be checked by their
  // text. The last CRLF moves the cursor to row 41, yet the art counts 40 rows, because nothing is
  // drawn there.
  for (int row = 1; row <= 40; ++row) {
    tall += "row " + std::to_string(row) + "\r\n";
  }
  const Art art = ReadArt(Bytes(tall), ArtFormat::kAnsi, "tall.ans");
  struct Window {
    int rows_from = 1;
    std::string first_row;
    std::string last_row;
    std::string warning;
  };
  // The last row shown is rows_from + 24: from 16 it is 40, so nothing below is left out. A window
  // may run past the end of the art as long as it starts inside it; from 40 it holds one row of
  // text and blanks, hence the empty last row.
  const Window windows[] = {
      {1, "row 1", "row 25", "rows 26-40 are left out"},
      {2, "row 2", "row 26", "rows 1 and 27-40 are left out"},
      {10, "row 10", "row 34", "rows 1-9 and 35-40 are left out"},
      {16, "row 16", "row 40", "rows 1-15 are left out"},
      {40, "row 40", "", "rows 1-39 are left out"},
  };
  for (const Window& c : windows) {
    SCOPED_TRACE(c.rows_from);
    std::vector<std::string> warnings;
    const CellImage image = AdvertWindow(art, c.rows_from, "tall.ans", warnings);
    EXPECT_EQ(RowText(image, 1), c.first_row);
    EXPECT_EQ(RowText(image, 25), c.last_row);
    // Guards the index below. Only the first warning is compared, since these windows can also
    // have text on the message's row, which adds a warning of its own after this one.
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], "tall.ans: the art is 40 rows tall; " + c.warning +
                               " (--rows-from N picks another 25)");
  }
  std::vector<std::string> warnings;
  // Row 41 is the first start outside the art, and it is refused instead of giving an empty
  // picture.
  ExpectRefusal([&] { AdvertWindow(art, 41, "tall.ans", warnings); },
                "tall.ans: --rows-from 41 is outside the art's 40 rows");
}

TEST(AdvertWindow, WarnsOfAnythingOnTheMessagesRow) {
  struct RowCase {
    const char* name = "";
    std::string file;
    std::vector<std::string> warnings;
  };
  // The first case draws on rows 21 and 23, the neighbours of row 22, and must stay silent. A
  // space counts as art once its background is not black, while a plain light grey space does not,
  // so a picture full of those gets only the warning for a blank screen. With art on row 30 alone
  // two warnings come, the rows left out first.
  const RowCase cases[] = {
      {.name = "nothing there", .file = "\x1B[21;1Hx\x1B[23;80Hy", .warnings = {}},
      {.name = "characters",
       .file = "\x1B[22;5Hxy",
       .warnings = {"a: row 22 has art in columns 5-6; the message scrolls over it and wipes it"}},
      {.name = "a blank on blue",
       .file = "\x1B[22;80H\x1B[44m ",
       .warnings = {"a: row 22 has art in columns 80-80; the message scrolls over it and wipes "
                    "it"}},
      {.name = "a blank picture",
       .file = std::string(80 * 25, ' '),
       .warnings = {"a: the advert's 25 rows are blank; the show would present an empty "
                    "screen"}},
      {.name = "art only below row 25",
       .file = "\x1B[30;1Hx",
       .warnings = {"a: the art is 30 rows tall; rows 26-30 are left out (--rows-from N picks "
                    "another 25)",
                    "a: the advert's 25 rows are blank; the show would present an empty "
                    "screen"}},
      {.name = "iCE colours are shown, not warned of",
       .file = WithSauce("x", 1, 1, 0x01),
       .warnings = {}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    // The picture is not needed here; the vector is new for each case, so the comparison covers
    // just this call and fails on an extra warning as well as on a lacking one.
    AdvertWindow(ReadArt(Bytes(c.file), ArtFormat::kAnsi, "a"), 1, "a", warnings);
    EXPECT_EQ(warnings, c.warnings);
  }
}

}  // namespace
