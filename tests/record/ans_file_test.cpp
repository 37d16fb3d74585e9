// The show as an animated ANSI file, played back by the project's own ANSI reader at the
// speed the file sets: the frames it shows are the recorder's, each when the show had it,
// and it ends on the advert with its message.

#include "hosts/record/ans_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/art.h"
#include "board/sauce.h"
#include "hosts/vga/vga_picture.h"
#include "tests/record/record_test_support.h"
#include "tests/support/test_pc.h"

namespace {

constexpr uint64_t kFrameUs = 1'000'000 / 70;
// The longest a drawing may come after its frame: a whole new screen, some 6,000 bytes, at
// the file's 115,200 bps.
constexpr uint64_t kMostLateUs = 600'000;

uint64_t DueUs(uint64_t frame) {
  return frame * 1'000'000 / 70;
}

std::array<AnsiColour, 16> ColoursOf(const DisplayFrame& frame) {
  std::array<AnsiColour, 16> colours{};
  for (std::size_t c = 0; c < colours.size(); ++c) {
    const Rgb8 rgb = DacToRgb8(frame.text_colours[c]);
    colours[c] = {rgb.red, rgb.green, rgb.blue};
  }
  return colours;
}

// The screen as it stands once each frame the file says it shows is complete, and at the
// end of the content.
struct Played {
  std::vector<AnsiScreen> at_shown;
  AnsiScreen at_end;
};

Played Play(const AnsFile& file) {
  Played played;
  std::size_t next = 0;
  PlayAnsi(file.bytes, [&](const AnsiScreen& screen) {
    if (next < file.shown.size() && screen.taken == file.shown[next].end) {
      played.at_shown.push_back(screen);
      ++next;
    }
    played.at_end = screen;
  });
  return played;
}

class AnsFileOfTheShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    recording_ = std::make_unique<ShowRecording>(record_test::Record(std::nullopt));
    file_ = std::make_unique<AnsFile>(MakeAnsFile(*recording_, "20261225"));
  }
  static void TearDownTestSuite() {
    file_.reset();
    recording_.reset();
  }
  static std::unique_ptr<ShowRecording> recording_;
  static std::unique_ptr<AnsFile> file_;
};
std::unique_ptr<ShowRecording> AnsFileOfTheShow::recording_;
std::unique_ptr<AnsFile> AnsFileOfTheShow::file_;

TEST_F(AnsFileOfTheShow, PlayedBackItShowsTheRecordersFramesWhenTheShowHadThem) {
  const ShowRecording& recording = *recording_;
  const AnsFile& file = *file_;
  ASSERT_FALSE(file.shown.empty());
  EXPECT_EQ(file.last_frame, vga_timing::RefreshAtOrAfter(recording.key_us) - 1);
  EXPECT_EQ(file.shown.back().frame, file.last_frame);

  const Played played = Play(file);
  ASSERT_EQ(played.at_shown.size(), file.shown.size()) << "a frame ends inside a sequence";
  uint64_t previous = 0;
  for (std::size_t i = 0; i < file.shown.size(); ++i) {
    const uint64_t k = file.shown[i].frame;
    SCOPED_TRACE(testing::Message() << "frame " << k);
    ASSERT_TRUE(i == 0 || k > previous) << "frames in the show's order";
    previous = k;
    const DisplayFrame frame = recording.frames.Frame(k);
    const AnsiScreen& screen = played.at_shown[i];
    ASSERT_TRUE(std::equal(screen.cells.begin(), screen.cells.end(), frame.cells.begin()));
    ASSERT_EQ(screen.colours, ColoursOf(frame));
    // Never before its time, and never later than the line can carry a whole screen.
    EXPECT_GE(screen.time_us + 1'000, DueUs(k));
    EXPECT_LE(screen.time_us, DueUs(k) + kMostLateUs);
  }
  // The message's steps are small: each comes on time, none is dropped, through the last
  // two seconds before the key.
  const uint64_t quiet_from = file.last_frame - 140;
  std::size_t at = 0;
  while (file.shown[at].frame < quiet_from) {
    ++at;
  }
  for (uint64_t k = quiet_from + 1; k <= file.last_frame; ++k) {
    if (recording.frames.Frame(k).cells == recording.frames.Frame(k - 1).cells) {
      continue;
    }
    while (at < file.shown.size() && file.shown[at].frame < k) {
      ++at;
    }
    ASSERT_LT(at, file.shown.size());
    EXPECT_EQ(file.shown[at].frame, k) << "a step of the message left out";
    EXPECT_LE(played.at_shown[at].time_us, DueUs(k) + kFrameUs);
  }
  // The strobe's two screens, not only its flashes: the pictures the file draws change
  // many times in its three seconds.
  int pictures = 0;
  for (std::size_t i = 1; i < played.at_shown.size(); ++i) {
    pictures += played.at_shown[i].cells != played.at_shown[i - 1].cells &&
                file.shown[i].frame < quiet_from;
  }
  EXPECT_GE(pictures, 12);

  // It ends on the advert with its message, at the show's pace: the key's moment, and then
  // the last frame drawn once more, whole.
  const DisplayFrame last = recording.frames.Frame(file.last_frame);
  EXPECT_TRUE(
      std::equal(played.at_end.cells.begin(), played.at_end.cells.end(), last.cells.begin()));
  EXPECT_LE(played.at_shown.back().time_us, DueUs(file.last_frame) + kFrameUs);
  EXPECT_LE(played.at_end.time_us, DueUs(file.last_frame) + kMostLateUs);
}

TEST_F(AnsFileOfTheShow, CarriesASauceRecordOfAnAnimationOn80By25) {
  const SaucedFile sauced = ReadSauce(file_->bytes);
  ASSERT_TRUE(sauced.sauce.has_value());
  const Sauce& sauce = *sauced.sauce;
  EXPECT_EQ(sauce.title, ans_file::kTitle);
  EXPECT_EQ(sauce.date, "20261225");
  EXPECT_EQ(sauce.data_type, sauce::kDataTypeCharacter);
  EXPECT_EQ(sauce.file_type, sauce::kFileTypeAnsiMation);
  EXPECT_EQ(sauce.info1, 80);
  EXPECT_EQ(sauce.info2, 25);
  EXPECT_EQ(sauce.flags, sauce::kFlagNineDotLetters | sauce::kFlagLegacyAspect);
  EXPECT_EQ(sauce.font, "IBM VGA");
  // The record's size is the content's, without the end-of-file byte that starts the record.
  ASSERT_EQ(sauced.content.back(), 0x1A);
  EXPECT_EQ(sauce.file_size, sauced.content.size() - 1);
}

// A frame with the attribute controller's blinking off (iCE colours) turns the terminal's
// iCE mode on, one with it on turns it off again; the file gives the terminal its mode back
// at the end, and SAUCE says how its last frame is meant.
TEST(AnsFile, BlinkingOffIsTheTerminalsIceMode) {
  std::vector<DisplayFrame> frames(3);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    frames[k].text_colours = {};
    frames[k].cells.fill({.character = ' ', .attribute = 0x07});
    frames[k].cells[0] = {.character = 'A', .attribute = static_cast<uint8_t>(0x9E + k)};
  }
  frames[1].blink_enabled = false;
  frames[2].blink_enabled = false;
  for (const bool last_blinks : {false, true}) {
    SCOPED_TRACE(last_blinks ? "the last frame blinks" : "the last frame has iCE colours");
    frames[2].blink_enabled = last_blinks;
    const AnsFile file =
        MakeAnsFile([&](uint64_t k) { return frames[static_cast<std::size_t>(k)]; }, 2, "20261225");
    const Played played = Play(file);
    ASSERT_EQ(played.at_shown.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(played.at_shown[i].ice, !frames[file.shown[i].frame].blink_enabled) << i;
      EXPECT_EQ(played.at_shown[i].cells[0], frames[file.shown[i].frame].cells[0]) << i;
    }
    EXPECT_FALSE(played.at_end.ice);
    EXPECT_EQ(ReadSauce(file.bytes).sauce->ice, !last_blinks);
    const std::string text(file.bytes.begin(), file.bytes.end());
    EXPECT_NE(text.find("\x1b[?33h\x1b[?35h"), std::string::npos);  // blinking off too
  }
}

// The program's own font and colours reach the terminal (the font into the CTerm family's
// last slot, shown at once), and the file gives the terminal its own back before it ends.
TEST(AnsFile, TheProgramsFontAndColoursGoOutAndComeBack) {
  auto font = std::make_shared<LoadedFont>();
  font->loaded.set();
  std::vector<DisplayFrame> frames(3);
  for (DisplayFrame& frame : frames) {
    frame.cells.fill({.character = 'x', .attribute = 0x07});
    frame.font = font;
  }
  frames[0].font = nullptr;
  frames[2].text_colours[1] = {1, 2, 3};
  const AnsFile file =
      MakeAnsFile([&](uint64_t k) { return frames[static_cast<std::size_t>(k)]; }, 2, "20261225");
  const std::string text(file.bytes.begin(), file.bytes.end());
  const std::size_t load = text.find("\x1bPCTerm:Font:255:");
  ASSERT_NE(load, std::string::npos);
  EXPECT_EQ(text.find("\x1bPCTerm:Font", load + 1), std::string::npos);  // loaded once
  EXPECT_GT(load, file.shown[0].end);
  EXPECT_LT(load, file.shown[1].end);
  EXPECT_NE(text.find("\x1b[0;255 D", load), std::string::npos);
  const std::size_t reset = text.rfind("\x1b]104\x1b\\");
  ASSERT_NE(reset, std::string::npos);
  EXPECT_GT(reset, text.rfind("\x1b]4;"));
  EXPECT_GT(text.rfind("\x1b[0;0 D"), text.rfind("\x1b[0;255 D"));
  // Played back, the font string is no text: the screen holds the frame's cells.
  EXPECT_EQ(Play(file).at_end.cells[0], frames[2].cells[0]);
  EXPECT_EQ(Play(file).at_end.cells[1], frames[2].cells[1]);
}

// Every character and every attribute, in frames of our own: each comes through as it is,
// but the bytes a terminal would take as controls (drawn as look-alikes) and the bottom
// right cell (erased, since writing it would scroll the screen). Outside its sequences the
// file holds no control byte.
TEST(AnsFile, EveryCharacterAndAttributeComesThroughButControlsAndTheLastCell) {
  TestPc pc;
  ShowRecording recording;
  auto put = [&](int index, uint8_t character, uint8_t attribute) {
    pc.machine.memory.SetByte(Segment::kColourText, static_cast<uint16_t>(2 * index), character);
    pc.machine.memory.SetByte(Segment::kColourText, static_cast<uint16_t>(2 * index + 1),
                              attribute);
  };
  // Frame 0: the characters in order, attributes running down; frame 1 at 1 s: reversed,
  // so that every bright and blink goes off somewhere and the pen must be reset.
  for (int i = 0; i < TextScreen::kCells; ++i) {
    put(i, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i));
  }
  recording.frames.Observe(pc.machine.display, 0);
  for (int i = 0; i < TextScreen::kCells; ++i) {
    put(i, static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7));
  }
  recording.frames.Observe(pc.machine.display, 1'000'000);
  recording.frames.Finish(1'100'000);
  recording.key_us = 1'050'000;

  const AnsFile file = MakeAnsFile(recording, "20261225");
  ASSERT_EQ(file.shown.size(), 2U);
  const Played played = Play(file);
  ASSERT_EQ(played.at_shown.size(), 2U);
  const std::string controls("\x00\x07\x08\x09\x0A\x0D\x1A\x1B", 8);
  for (std::size_t i = 0; i < 2; ++i) {
    const DisplayFrame frame = recording.frames.Frame(file.shown[i].frame);
    for (int cell = 0; cell < TextScreen::kCells; ++cell) {
      SCOPED_TRACE(testing::Message() << "frame " << i << " cell " << cell);
      const ScreenCell wanted = frame.cells[static_cast<std::size_t>(cell)];
      const ScreenCell shown = played.at_shown[i].cells[static_cast<std::size_t>(cell)];
      ASSERT_EQ(shown.attribute, wanted.attribute);
      if (cell == TextScreen::kCells - 1) {
        EXPECT_EQ(shown.character, ' ');
      } else if (controls.find(static_cast<char>(wanted.character)) != std::string::npos) {
        EXPECT_EQ(controls.find(static_cast<char>(shown.character)), std::string::npos);
      } else {
        ASSERT_EQ(shown.character, wanted.character);
      }
    }
  }
  // Outside sequences, a byte is a glyph: only ESC, which starts each sequence, is a control.
  const std::size_t content = ReadSauce(file.bytes).content.size() - 1;
  for (std::size_t i = 0; i < content; ++i) {
    if (file.bytes[i] == 0x1B && file.bytes[i + 1] == '[') {
      for (i += 2; file.bytes[i] < 0x40 || file.bytes[i] > 0x7E; ++i) {
      }
    } else if (file.bytes[i] == 0x1B && file.bytes[i + 1] == ']') {
      for (i += 2; !(file.bytes[i] == 0x1B && file.bytes[i + 1] == '\\'); ++i) {
      }
      ++i;
    } else {
      ASSERT_EQ(controls.find(static_cast<char>(file.bytes[i])), std::string::npos)
          << "at byte " << i;
    }
  }
}

}  // namespace
