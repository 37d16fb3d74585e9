// The ANSI reader as a terminal plays a file: the line speed the file sets, its palette
// changes, and a screen of 25 rows that scrolls; and the SAUCE record written as it is read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/art.h"
#include "board/sauce.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The screen once the whole of `file` has arrived.
AnsiScreen Played(const std::string& file) {
  AnsiScreen last;
  PlayAnsi(Bytes(file), [&](const AnsiScreen& screen) { last = screen; });
  return last;
}

TEST(AnsiPlayback, BytesArriveAtTheLineSpeedTheFileSets) {
  const std::string ten(10, 'x');
  struct Case {
    const char* name;
    std::string file;
    uint64_t time_us;
  } cases[] = {
      {"no speed: at once", ten, 0},
      {"300 bps: ten bits a character", "\x1B[0;1*r" + ten, 333'333},
      {"115,200 bps", "\x1B[0;11*r" + ten, 868},
      {"the sequence's own bytes go at the speed before it", "\x1B[0;6*r\x1B[0;1*r" + ten,
       333'333 + 7'291},
      {"back to no wait", "\x1B[0;1*r" + ten + "\x1B[0;0*r" + ten, 333'333 + 233'333},
      {"a speed of no number is no change", "\x1B[0;1*r\x1B[0;12*r" + ten, 600'000},
      {"no second number: no wait", "\x1B[1*r" + ten, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Played(c.file).time_us, c.time_us);
  }
}

TEST(AnsiPlayback, EachPieceIsSeenWhenItHasArrived) {
  std::vector<std::pair<std::size_t, uint64_t>> seen;
  const std::string file = "\x1B[0;1*rab\x1B[31mc";
  PlayAnsi(Bytes(file),
           [&](const AnsiScreen& screen) { seen.emplace_back(screen.taken, screen.time_us); });
  // The speed sequence at once, then a, b and the colour with c, each when its last byte
  // is in at 300 bps.
  const std::vector<std::pair<std::size_t, uint64_t>> expected = {
      {7, 0}, {8, 33'333}, {9, 66'666}, {14, 233'333}, {15, 266'666}};
  EXPECT_EQ(seen, expected);
}

TEST(AnsiPlayback, PaletteChangesSetTheTerminalsColours) {
  struct Case {
    const char* name;
    std::string file;
    int pc_colour;
    AnsiColour colour;
  } cases[] = {
      {"ANSI red is PC colour 4", "\x1B]4;1;rgb:12/34/56\x1B\\", 4, {0x12, 0x34, 0x56}},
      {"ANSI bright blue is PC colour 9", "\x1B]4;12;rgb:ff/00/80\x07", 9, {0xFF, 0x00, 0x80}},
      {"one, three and four hex digits are scaled to eight bits",
       "\x1B]4;3;rgb:f/800/ffff\x07",
       6,
       {0xFF, 0x80, 0xFF}},
      {"#rrggbb", "\x1B]4;7;#a0b0c0\x07", 7, {0xA0, 0xB0, 0xC0}},
      {"several pairs in one", "\x1B]4;0;rgb:01/01/01;15;rgb:02/02/02\x07", 15, {2, 2, 2}},
      {"a colour it cannot read leaves the entry as it was", "\x1B]4;2;rgb:zz/00/00\x07", 2,
       ansi::kStandardColours[2]},
      {"other commands change no colour", "\x1B]10;rgb:ff/ff/ff\x07", 7, ansi::kStandardColours[7]},
      {"an index past 15 is none of the sixteen", "\x1B]4;16;rgb:ff/ff/ff\x07", 15,
       ansi::kStandardColours[15]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Played(c.file).colours[static_cast<std::size_t>(c.pc_colour)], c.colour);
  }
}

TEST(AnsiPlayback, IceColoursAreTheTerminalsModeUntilTurnedOff) {
  EXPECT_FALSE(Played("\x1B[5;44mx").ice);
  EXPECT_TRUE(Played("\x1B[?33h\x1B[5;44mx").ice);
  EXPECT_FALSE(Played("\x1B[?33h\x1B[?33l").ice);
  EXPECT_FALSE(Played("\x1B[?34h").ice);
  // The cells keep bit 7 either way; the mode says how it is shown.
  EXPECT_EQ(Played("\x1B[?33h\x1B[5;44mx").cells[0].attribute, 0x97);
}

TEST(AnsiPlayback, ACommandCutShortByAnEscapeLeavesTheNextSequenceWhole) {
  const AnsiScreen screen = Played("\x1B]4;1;rgb:ff/00/00\x1B[2;3Hx");
  EXPECT_EQ(screen.cells[1 * 80 + 2].character, 'x');
  EXPECT_EQ(screen.cells[0].character, ' ');
}

TEST(AnsiPlayback, TheScreenScrollsUpPastItsLastRow) {
  std::string lines;
  for (int row = 1; row <= 26; ++row) {
    lines += static_cast<char>('A' + row - 1);
    lines += "\r\n";
  }
  AnsiScreen screen = Played(lines);
  EXPECT_EQ(screen.cells[0].character, 'C');  // A and B scrolled off with the 26th LF
  EXPECT_EQ(screen.cells[23 * 80].character, 'Z');
  EXPECT_EQ(screen.cursor_row0, 24);

  // Column 80 of the last row moves on at once, as the teletype does: one row up.
  screen = Played("top\x1B[25;80H\x1B[44mz");
  EXPECT_EQ(screen.cells[0].character, ' ');
  EXPECT_EQ(screen.cells[23 * 80 + 79].character, 'z');
  EXPECT_EQ(screen.cells[24 * 80 + 79], (ScreenCell{.character = ' ', .attribute = 0x17}));
}

TEST(Sauce, WrittenAsItIsRead) {
  Sauce written;
  written.title = "An advert that is rather longer than thirty-five characters";
  written.author = "Quill";
  written.group = "Reef Guild";
  written.date = "20261225";
  written.file_size = 70'000;
  written.data_type = sauce::kDataTypeCharacter;
  written.file_type = sauce::kFileTypeAnsiMation;
  written.info1 = 80;
  written.info2 = 25;
  written.flags = sauce::kFlagNineDotLetters | sauce::kFlagLegacyAspect;
  written.ice = true;
  written.font = "IBM VGA";
  written.comments = {"first line", "second"};
  std::vector<uint8_t> file = Bytes("art");
  const std::vector<uint8_t> record = SauceBytes(written);
  file.insert(file.end(), record.begin(), record.end());

  const SaucedFile read = ReadSauce(file);
  ASSERT_TRUE(read.sauce.has_value());
  EXPECT_EQ(read.content.size(), 4U);  // the art and its end-of-file byte
  EXPECT_EQ(read.sauce->title, written.title.substr(0, 35));
  EXPECT_EQ(read.sauce->author, "Quill");
  EXPECT_EQ(read.sauce->group, "Reef Guild");
  EXPECT_EQ(read.sauce->date, "20261225");
  EXPECT_EQ(read.sauce->file_size, 70'000U);
  EXPECT_EQ(read.sauce->data_type, sauce::kDataTypeCharacter);
  EXPECT_EQ(read.sauce->file_type, sauce::kFileTypeAnsiMation);
  EXPECT_EQ(read.sauce->info1, 80);
  EXPECT_EQ(read.sauce->info2, 25);
  EXPECT_EQ(read.sauce->flags, sauce::kFlagNineDotLetters | sauce::kFlagLegacyAspect | 0x01);
  EXPECT_TRUE(read.sauce->ice);
  EXPECT_EQ(read.sauce->font, "IBM VGA");
  EXPECT_EQ(read.sauce->comments, written.comments);
}

}  // namespace
