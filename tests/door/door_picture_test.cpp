// The picture a caller's terminal is sent, read back by the board's own ANSI reader (the
// ANSI.SYS rules BBS terminals follow) and compared cell by cell with the frame.

#include "hosts/door/door_picture.h"

#include <gtest/gtest.h>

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
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' ||
                                bytes[j] == '?')) {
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
    frame.text_colours[1] = {0, 0, 63};    // blue: ANSI colour 4
    frame.text_colours[12] = {63, 21, 21};  // light red: ANSI colour 9
    const std::string change = Whole(picture, frame, false);
    bytes += change;
    std::string end;
    picture.End(end);
    bytes += end;
    ExpectOnlyBbsSequences(bytes, palette);
    if (palette) {
      EXPECT_EQ(change, "\x1b]4;4;rgb:00/00/ff\x1b\\\x1b]4;9;rgb:ff/55/55\x1b\\");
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

}  // namespace
