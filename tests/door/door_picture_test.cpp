// The picture a caller's terminal is sent, read back by the board's own ANSI reader (the
// ANSI.SYS rules BBS terminals follow) and compared cell by cell with the frame.

#include "hosts/door/door_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "board/art.h"

namespace {

// OSC strings are palette changes, which art never holds: the reader is given the rest.
std::string WithoutOsc(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == ']') {
      const std::size_t end = bytes.find("\x1b\\", i);
      i = end == std::string::npos ? bytes.size() : end + 1;
      continue;
    }
    out += bytes[i];
  }
  return out;
}

Art Decode(const std::string& bytes) {
  const std::string art = WithoutOsc(bytes);
  return ReadArt(std::span(reinterpret_cast<const uint8_t*>(art.data()), art.size()),
                 ArtFormat::kAnsi, "door");
}

bool Blank(uint8_t c) {
  return c == 0 || c == ' ' || c == 0xFF;
}

// What a person sees: blank cells by their background, the rest by character and
// attribute; control codes a terminal obeys arrive as their stand-ins.
void ExpectShows(const Art& art, const DisplayFrame& frame) {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      SCOPED_TRACE(testing::Message() << "column " << column << " row " << row);
      const ScreenCell want = frame.Cell(column, row);
      const ScreenCell got = row <= art.rows ? art.At(row - 1, column - 1) : art::kBlank;
      if (Blank(want.character)) {
        ASSERT_TRUE(Blank(got.character)) << int(got.character);
        ASSERT_EQ(got.Background(), want.Background());
      } else {
        ASSERT_EQ(static_cast<uint8_t>(DoorPicture::Glyph(want.character, DoorCharset::kCp437)[0]),
                  got.character);
        ASSERT_EQ(got.attribute, want.attribute);
      }
    }
  }
}

// Every control sequence is one a BBS terminal knows: cursor position and forward, SGR,
// erase, the cursor shown or hidden, and (when asked for) palette sets and reset.
void ExpectOnlyBbsSequences(const std::string& bytes, bool palette) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      continue;
    }
    ASSERT_LT(i + 1, bytes.size());
    if (bytes[i + 1] == ']') {
      ASSERT_TRUE(palette) << "OSC at " << i;
      const std::size_t end = bytes.find("\x1b\\", i);
      ASSERT_NE(end, std::string::npos);
      const std::string body = bytes.substr(i + 2, end - i - 2);
      EXPECT_TRUE(body.rfind("4;", 0) == 0 || body == "104") << body;
      i = end + 1;
      continue;
    }
    ASSERT_EQ(bytes[i + 1], '[') << "at " << i;
    std::size_t j = i + 2;
    while (j < bytes.size() &&
           ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) {
      ++j;
    }
    ASSERT_LT(j, bytes.size());
    const std::string sequence = bytes.substr(i, j - i + 1);
    const char final_byte = bytes[j];
    if (sequence == "\x1b[?25l" || sequence == "\x1b[?25h") {
      continue;
    }
    EXPECT_EQ(sequence.find('?'), std::string::npos) << sequence.substr(1);
    EXPECT_NE(std::string("HCmJK").find(final_byte), std::string::npos) << sequence.substr(1);
    i = j;
  }
}

// A screen with what matters: bright and blinking cells, every background, the control
// code glyphs, blanks of all three kinds and the bottom right corner written.
DisplayFrame Busy() {
  DisplayFrame frame;
  for (int i = 0; i < TextScreen::kCells; ++i) {
    frame.cells[i] = {.character = static_cast<uint8_t>(i % 256),
                      .attribute = static_cast<uint8_t>((i * 7) % 256)};
  }
  for (int i = 0; i < 16; ++i) {
    frame.text_colours[i] = {static_cast<uint8_t>(i * 4), 0, 0};
  }
  frame.cursor.visible = false;
  return frame;
}

DisplayFrame Blank() {
  DisplayFrame frame;
  frame.cursor = {.column = 1, .row = 2, .visible = true};
  const char* text = "Goodbye";
  for (int i = 0; text[i] != '\0'; ++i) {
    frame.cells[i] = {.character = static_cast<uint8_t>(text[i]), .attribute = 0x08};
  }
  return frame;
}

std::string Whole(DoorPicture& picture, const DisplayFrame& frame, bool begin) {
  std::string out;
  if (begin) {
    picture.Begin(out);
  }
  picture.SetTarget(frame);
  while (!picture.Next(out, 4096)) {
  }
  return out;
}

TEST(DoorPicture, TheCallerSeesTheFrameInCp437) {
  DoorPicture picture(DoorCharset::kCp437, false);
  const DisplayFrame busy = Busy();
  const std::string bytes = Whole(picture, busy, true);
  ExpectShows(Decode(bytes), busy);
  ExpectOnlyBbsSequences(bytes, false);
  // Drawn once, the same frame again sends nothing.
  std::string again;
  picture.SetTarget(busy);
  EXPECT_TRUE(picture.Next(again, 4096));
  EXPECT_EQ(again, "");
}

TEST(DoorPicture, UnchangedCellsAreNotSentAgainAndAMostlyBlankScreenIsCleared) {
  DoorPicture picture(DoorCharset::kCp437, false);
  std::string all = Whole(picture, Busy(), true);
  DisplayFrame one = Busy();
  one.cells[21 * 80 + 10] = {.character = 'M', .attribute = 0x0C};
  const std::string change = Whole(picture, one, false);
  EXPECT_EQ(change, "\x1b[22;11H\x1b[0;1;31mM");
  all += change;
  const std::string bye = Whole(picture, Blank(), false);
  EXPECT_EQ(bye, "\x1b[0m\x1b[2J\x1b[H\x1b[1;30mGoodbye\x1b[2;1H\x1b[?25h");
  all += bye;
  ExpectShows(Decode(all), Blank());
}

TEST(DoorPicture, ASlowLineDropsWhatIsOutOfDateAndReachesTheLatestFrame) {
  DoorPicture picture(DoorCharset::kCp437, false);
  std::string bytes;
  picture.Begin(bytes);
  DisplayFrame first = Busy();
  picture.SetTarget(first);
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(picture.Next(bytes, 20));
  }
  const std::size_t partial = bytes.size();
  EXPECT_LT(partial, 400u);  // whole sequences, about 20 bytes at a time
  DisplayFrame second = Busy();
  for (ScreenCell& cell : second.cells) {
    cell.attribute ^= 0x01;
  }
  picture.SetTarget(second);
  while (!picture.Next(bytes, 20)) {
  }
  ExpectShows(Decode(bytes), second);
  DoorPicture fresh(DoorCharset::kCp437, false);
  EXPECT_LT(bytes.size(), partial + Whole(fresh, second, true).size());
}

TEST(DoorPicture, PaletteChangesGoOutAsOsc4OnlyWhenAskedFor) {
  for (const bool palette : {false, true}) {
    SCOPED_TRACE(palette ? "osc4" : "none");
    DoorPicture picture(DoorCharset::kCp437, palette);
    DisplayFrame frame = Blank();
    std::string bytes = Whole(picture, frame, true);
    frame.text_colours[1] = {0, 0, 63};     // blue: ANSI colour 4
    frame.text_colours[12] = {63, 21, 21};  // light red: ANSI colour 9
    const std::string change = Whole(picture, frame, false);
    bytes += change;
    std::string end;
    picture.End(end);
    bytes += end;
    ExpectOnlyBbsSequences(bytes, palette);
    if (palette) {
      EXPECT_EQ(change, "\x1b]4;4;rgb:00/00/ff;9;rgb:ff/55/55\x1b\\");
      EXPECT_EQ(end, "\x1b[0m\x1b]104\x1b\\");
    } else {
      EXPECT_EQ(change, "");
      EXPECT_EQ(end, "\x1b[0m");
    }
  }
}

TEST(DoorPicture, Utf8SendsThePicturesOfTheCodes) {
  DoorPicture picture(DoorCharset::kUtf8, false);
  DisplayFrame frame = Blank();
  frame.cells[0] = {.character = 0xB0, .attribute = 0x07};
  frame.cells[1] = {.character = 0x0D, .attribute = 0x07};
  const std::string bytes = Whole(picture, frame, true);
  EXPECT_NE(bytes.find("\xe2\x96\x91\xe2\x99\xaa"), std::string::npos);  // shade, note
}

CallerTerminal Cterm() {
  CallerTerminal terminal = TerminalOfKind(TerminalKind::kCterm);
  terminal.first_font_slot = 46;
  return terminal;
}

// Every background, bright ones included, on blanks and glyphs, in the standard colours.
DisplayFrame IceArt() {
  DisplayFrame frame = Busy();
  frame.blink_enabled = false;
  for (int i = 0; i < TextScreen::kCells; ++i) {
    frame.cells[i].character = i % 3 == 0 ? ' ' : 'x';
    frame.cells[i].attribute = static_cast<uint8_t>(((i / 3) % 16) << 4 | 0x0E);
  }
  constexpr DacColour kStandard[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  std::copy(std::begin(kStandard), std::end(kStandard), frame.text_colours.begin());
  return frame;
}

TEST(DoorPicture, IceArtKeepsAllFourBackgroundBitsOrNeverBlinks) {
  const DisplayFrame art = IceArt();
  {
    SCOPED_TRACE("a CTerm terminal: its modes, every cell's four bits, the modes back");
    DoorPicture picture(DoorCharset::kCp437, false, Cterm());
    std::string bytes = Whole(picture, art, true);
    const std::size_t modes = bytes.find("\x1b[?33;35s\x1b[?33h\x1b[?35h");
    ASSERT_NE(modes, std::string::npos);
    EXPECT_LT(modes, bytes.find(";5"));
    const Art shown = Decode(bytes);
    for (int i = 0; i < TextScreen::kCells; ++i) {
      const ScreenCell want = art.cells[i];
      const ScreenCell got = shown.cells[i];
      ASSERT_EQ(got.attribute >> 4, want.attribute >> 4) << "cell " << i;
      if (want.character != ' ') {
        ASSERT_EQ(got.attribute, want.attribute) << "cell " << i;
      }
    }
    std::string end;
    picture.End(end);
    EXPECT_NE(end.find("\x1b[?33;35u"), std::string::npos);
  }
  {
    SCOPED_TRACE("a terminal without iCE: nothing blinks, the nearest dark background");
    DoorPicture picture(DoorCharset::kCp437, false, CallerTerminal{});
    const std::string bytes = Whole(picture, art, true);
    EXPECT_EQ(bytes.find("?33"), std::string::npos);
    const Art shown = Decode(bytes);
    for (int i = 0; i < TextScreen::kCells; ++i) {
      ASSERT_EQ(shown.cells[i].attribute & 0x80, 0) << "cell " << i;
    }
    // Light blue on blue, light cyan on cyan, white on light grey, dark grey on black.
    for (const auto& [bright, dark] : {std::pair{9, 1}, {11, 3}, {15, 7}, {8, 0}}) {
      SCOPED_TRACE(bright);
      const int cell = bright * 3 + 1;
      EXPECT_EQ(shown.cells[cell].attribute, (dark << 4) | 0x0E);
    }
  }
  {
    SCOPED_TRACE("art meant to blink: no modes, bit 7 blinks");
    DoorPicture picture(DoorCharset::kCp437, false, Cterm());
    DisplayFrame blinking = art;
    blinking.blink_enabled = true;
    const std::string bytes = Whole(picture, blinking, true);
    EXPECT_EQ(bytes.find("?33"), std::string::npos);
    EXPECT_EQ(Decode(bytes).cells[8 * 3 + 1].attribute, 0x8E);
  }
}

TEST(DoorPicture, ACallersShorterScreenIsNeverWrittenPastItsLastRow) {
  CallerTerminal terminal;
  terminal.rows = 24;
  DoorPicture picture(DoorCharset::kCp437, false, terminal);
  DisplayFrame busy = Busy();
  busy.cursor = {.column = 5, .row = 25, .visible = true};
  std::string bytes = Whole(picture, busy, true);
  picture.End(bytes);
  EXPECT_EQ(bytes.find("\x1b[25;"), std::string::npos);
  const Art shown = Decode(bytes);
  EXPECT_EQ(shown.rows, 24);
  for (int i = 0; i < 24 * TextScreen::kColumns; ++i) {
    const ScreenCell want = busy.cells[i];
    if (!Blank(want.character)) {
      ASSERT_EQ(shown.cells[i].attribute, want.attribute) << "cell " << i;
    }
  }
}

TEST(DoorPicture, TheProgramsFontIsLoadedOnceSelectedAndTheCallersGivenBack) {
  auto font = std::make_shared<LoadedFont>();
  font->loaded.set();
  font->glyphs[0][0] = 0x12;
  font->glyphs[0][1] = 0x34;
  font->glyphs[0][2] = 0x56;
  DisplayFrame frame = Blank();
  frame.font = font;
  CallerTerminal terminal = Cterm();
  terminal.font_in_use = 2;
  DoorPicture picture(DoorCharset::kCp437, false, terminal, true);
  const std::string bytes = Whole(picture, frame, true);
  const std::size_t load = bytes.find("\x1bPCTerm:Font:46:EjRW");
  ASSERT_NE(load, std::string::npos);
  const std::size_t end_of_load = bytes.find("\x1b\\", load);
  EXPECT_EQ(end_of_load - load - std::strlen("\x1bPCTerm:Font:46:"), 5464u);  // 4,096 bytes
  const std::size_t select = bytes.find("\x1b[0;46 D");
  EXPECT_GT(select, end_of_load);
  EXPECT_LT(select, bytes.find("Goodbye"));
  ExpectShows(Decode(bytes), frame);  // the font string is no text
  // The same glyphs again (a copy the program made) are not sent again.
  frame.font = std::make_shared<LoadedFont>(*font);
  frame.cells[0].character = 'g';
  EXPECT_EQ(Whole(picture, frame, false).find("CTerm:Font"), std::string::npos);
  frame.font = nullptr;
  EXPECT_EQ(Whole(picture, frame, false), "\x1b[0;2 D");
  std::string end;
  picture.End(end);
  EXPECT_EQ(end.find(" D"), std::string::npos);
  // Without the terminal's fonts nothing of them is sent.
  DoorPicture plain(DoorCharset::kCp437, false, CallerTerminal{}, true);
  frame.font = font;
  EXPECT_EQ(Whole(plain, frame, true).find(" D"), std::string::npos);
}

// With palette changes, the opening fade darkens the board's screen the caller has (no
// clear, no cells, only the palette), the show's own screen clears it, and a screen drawn
// flat by its palette (the strobe's white) costs a palette change and not one cell.
TEST(DoorPicture, TheCallersOwnScreenFadesAndFlatScreensCostNoCells) {
  DoorPicture picture(DoorCharset::kCp437, true);
  std::string begin;
  picture.Begin(begin);
  EXPECT_EQ(begin.find("\x1b[2J"), std::string::npos);
  DisplayFrame user = Blank();  // the PC's screen as the show starts
  for (int i = 0; i < 16; ++i) {
    user.text_colours[i] = {static_cast<uint8_t>(20 + i), 10, 10};
  }
  std::string fade = Whole(picture, user, false);
  for (int step = 1; step <= 3; ++step) {
    for (DacColour& c : user.text_colours) {
      c.red = static_cast<uint8_t>(c.red / 2);
    }
    fade += Whole(picture, user, false);
  }
  EXPECT_EQ(fade.find("Goodbye"), std::string::npos);
  EXPECT_EQ(fade.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(std::count(fade.begin(), fade.end(), ']'), 3);  // one sequence a fade step

  DisplayFrame advert = Busy();
  const std::string shown = Whole(picture, advert, false);
  const std::size_t clear = shown.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  ExpectShows(Decode(shown.substr(clear)), advert);

  DisplayFrame white = Busy();
  for (ScreenCell& cell : white.cells) {
    cell = {.character = 0xB0, .attribute = 0x17};
  }
  white.text_colours.fill({63, 63, 63});
  const std::string flash = Whole(picture, white, false);
  EXPECT_EQ(flash.find("\xb0"), std::string::npos);
  EXPECT_EQ(flash.rfind("\x1b]4;0;rgb:ff/ff/ff;", 0), 0u) << flash;
  EXPECT_EQ(Whole(picture, advert, false).find('m'), std::string::npos);  // cells as they were
}

}  // namespace
