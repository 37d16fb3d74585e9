// Adverts made by bbsad-make from a test board of our own: the made file is bbsad byte for
// byte but for its board block and its module, holds none of its texts plainly, and its
// show (this test program carries the test board's block, as the made file does) presents
// the test board's art, message, closing line and music.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "screen/unscramble.h"
#include "show/program.h"
#include "show/screen_images.h"
#include "show/stored_texts.h"
#include "tests/board/make_tool.h"
#include "tests/program/program_harness.h"

namespace {

namespace fs = std::filesystem;
using program_test::ImageBytes;
using program_test::ImageRowAttributes;
using program_test::ImageRowText;
using program_test::ReadBytes;
using program_test::RunPiece;
using program_test::ScrollerFrames;
using program_test::ShowRecorder;
using program_test::WaitFrame;

const fs::path kTestBoard = BBSAD_TEST_BOARD;

std::string Plain(const ShortString& stored) {
  const ShortString plain = Unscramble(stored);
  return std::string(reinterpret_cast<const char*>(plain.Data()), plain.Length());
}

std::vector<uint8_t> BlockBytes() {
  std::vector<uint8_t> bytes(sizeof(BoardBlock));
  std::memcpy(bytes.data(), &kBoard, sizeof(BoardBlock));
  return bytes;
}

// A 12-character piece of any text would give it away as well as the whole.
void ExpectNotPlain(const std::vector<uint8_t>& file, const std::string& text) {
  for (std::size_t start = 0; start + 12 <= text.size(); start += 12) {
    const std::string piece = text.substr(start, 12);
    EXPECT_EQ(std::search(file.begin(), file.end(), piece.begin(), piece.end()), file.end())
        << "\"" << piece << "\" stands plain in the file";
  }
}

TEST(MadeAdvert, IsBbsadByteForByteButItsBoardAndItsModule) {
  TempDir dir;
  const fs::path made = dir.path / "tideline";
  const MakeResult result =
      RunMake({kTestBoard.string(), "-o", made.string(), "--program", BBSAD_BUILT_PROGRAM});
  ASSERT_EQ(result.status, 0) << result.output;

  const std::vector<uint8_t> bbsad = ReadBytes(BBSAD_BUILT_PROGRAM);
  const std::vector<uint8_t> file = ReadBytes(made);
  const std::vector<uint8_t> module = ReadBytes(kTestBoard / "music.mod");
  const std::size_t image = bbsad.size() - 39080;
  ASSERT_EQ(file.size(), image + module.size());
  EXPECT_NE(module.size(), 39080u);
  EXPECT_TRUE(
      std::equal(module.begin(), module.end(), file.end() - static_cast<long>(module.size())))
      << "the module is the file's last bytes";
  EXPECT_EQ(kBoard.ModuleLength(), static_cast<int32_t>(module.size()));

  const std::size_t block = FindBlock(file, "made");
  EXPECT_EQ(FindBlock(bbsad, "bbsad"), block);
  EXPECT_TRUE(std::equal(bbsad.begin(), bbsad.begin() + static_cast<long>(block), file.begin()));
  EXPECT_TRUE(std::equal(bbsad.begin() + static_cast<long>(block + board_block::kBytes),
                         bbsad.begin() + static_cast<long>(image),
                         file.begin() + static_cast<long>(block + board_block::kBytes)));
  const std::vector<uint8_t> carried(file.begin() + static_cast<long>(block),
                                     file.begin() + static_cast<long>(block + board_block::kBytes));
  EXPECT_TRUE(carried == BlockBytes()) << "the made file carries the test board's block";

  for (const ShortString* text : {&kMessageFirstHalf, &kMessageSecondHalf, &kClosingLine}) {
    ExpectNotPlain(file, Plain(*text));
  }
}

// Texts at the edges of their lengths, stored in blocks whose bytes all differ from the
// plain text's and come back whole.
TEST(MadeAdvert, StoresTextsOfEveryEdgeLengthScrambled) {
  struct Case {
    int message = 0;
    int split = 0;
    int closing = 0;
  };
  const Case cases[] = {{1, 0, 0},       {81, 1, 1},  {255, 80, 80}, {255, 74, 181},
                        {255, 255, 255}, {255, 0, 0}, {255, 181, 37}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "message " << c.message << " split " << c.split << " closing " << c.closing);
    // Letters in no order that a program's own tables (digits, alphabets) could hold.
    auto letters = [seed = 12345u](int count) mutable {
      std::string text;
      for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>('a' + (seed >> 16) % 26);
      }
      return text;
    };
    const std::string message = letters(c.message);
    const std::string closing = letters(c.closing);
    std::ofstream(dir.path / "texts.txt")
        << "message: " << message << "\nsplit: " << c.split << "\nclosing: " << closing << "\n";
    const fs::path made = dir.path / "made";
    const MakeResult result =
        RunMake({dir.path.string(), "--art", (kTestBoard / "advert.ans").string(), "--module",
                 (kTestBoard / "music.mod").string(), "-o", made.string(), "--program",
                 BBSAD_BUILT_PROGRAM});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<uint8_t> file = ReadBytes(made);
    BoardBlock block;
    std::memcpy(&block, file.data() + FindBlock(file, "made"), sizeof block);
    const std::string halves[] = {message.substr(0, static_cast<std::size_t>(c.split)),
                                  message.substr(static_cast<std::size_t>(c.split)), closing};
    const ShortString* stored[] = {&block.message_first, &block.message_second, &block.closing};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(stored[i]->Length(), static_cast<int>(halves[i].size()));
      EXPECT_EQ(Plain(*stored[i]), halves[i]);
      for (int k = 0; k < stored[i]->Length(); ++k) {
        ASSERT_NE((*stored[i])[k], static_cast<uint8_t>(halves[i][static_cast<std::size_t>(k)]))
            << "text " << i << " character " << k << " stored plain";
      }
      ExpectNotPlain(file, halves[i]);
    }
  }
}

std::vector<uint8_t> Samples(const fs::path& wav) {
  std::vector<uint8_t> bytes = ReadBytes(wav);
  return bytes.size() > 44 ? std::vector<uint8_t>(bytes.begin() + 44, bytes.end())
                           : std::vector<uint8_t>();
}

TEST(MadeAdvert, WholeShowPresentsTheTestBoard) {
  TempDir dir;
  const fs::path made = dir.path / "tideline";
  ASSERT_EQ(
      RunMake({kTestBoard.string(), "-o", made.string(), "--program", BBSAD_BUILT_PROGRAM}).status,
      0);
  constexpr uint64_t kScrollerStartMs = 63 * 20 + 100 * 30;
  constexpr int kRunningFrames = 6;
  constexpr uint64_t kKeyMs = kScrollerStartMs + 8000 + (kRunningFrames - 1) * 100 + 50;
  constexpr int kPlayMs = 3000;

  MachineConfig config;
  config.program_path = made;
  TestPc pc(config);
  pc.machine.player.SetCapture(pc.directory / "show.wav");
  ShowRecorder recorder(pc.machine, {ScriptedKeys::Char(kKeyMs, '\r', 0x1C)});
  ASSERT_EQ(pc.machine.Run(&ProgramMain), 0);

  // The art as drawn in advert.ans, up while the message runs over row 22.
  const std::vector<uint8_t> advert = ImageBytes(AdvertScreen);
  EXPECT_EQ(ImageRowText(advert, 3).substr(29, 15), "T I D E L I N E");
  EXPECT_EQ(ImageRowAttributes(advert, 3)[29], '\x1B');
  EXPECT_EQ(ImageRowText(advert, 1), std::string(80, '\xDF'));
  const std::string message = Plain(kMessageFirstHalf) + Plain(kMessageSecondHalf);
  ASSERT_EQ(message.size(), 255u);
  EXPECT_EQ(message.back(), '\x82') << "the message's last character, UTF-8 e-acute, in CP437";
  const std::vector<std::string> pictures = ScrollerFrames(message, 80, kRunningFrames);
  int scroller_frames = 0;
  for (const WaitFrame& frame : recorder.Frames()) {
    if (frame.delay_ms != 100) {
      continue;
    }
    const std::string row = ImageRowText(frame.colour_screen, 22).substr(0, 79);
    ASSERT_LT(scroller_frames, static_cast<int>(pictures.size()));
    EXPECT_EQ(row, pictures[static_cast<std::size_t>(scroller_frames)]);
    for (int r : {1, 3, 5, 9, 24}) {
      EXPECT_EQ(ImageRowText(frame.colour_screen, r), ImageRowText(advert, r));
    }
    ++scroller_frames;
  }
  EXPECT_EQ(scroller_frames, 80 + kRunningFrames);

  // The closing line, 181 characters from the cursor's place at row 1, over three rows.
  const std::string closing = Plain(kClosingLine);
  ASSERT_EQ(closing.size(), 181u);
  const std::vector<uint8_t> screen = program_test::ShownScreen(pc.machine);
  EXPECT_EQ(ImageRowText(screen, 1), closing.substr(0, 80));
  EXPECT_EQ(ImageRowText(screen, 2), closing.substr(80, 80));
  EXPECT_EQ(ImageRowText(screen, 3).substr(0, 21), closing.substr(160));

  // Its own music: sound, and not the default board's.
  const std::vector<uint8_t> heard = Samples(pc.directory / "show.wav");
  ASSERT_GT(heard.size(), 11000u * kPlayMs / 1000);
  const auto [low, high] = std::minmax_element(heard.begin(), heard.end());
  EXPECT_GT(*high - *low, 40) << "the capture is silent";

  TestPc other;
  std::filesystem::copy_file(BBSAD_MODULE_FILE, other.PathOf("tempmod.mod"));
  other.machine.player.SetCapture(other.directory / "default.wav");
  RunPiece(other.machine, [] {
    PlayerInit();
    PlayerSetVolumes(255, 255, 255, 255);
    uint16_t status = 0;
    PlayerPlay(status, Player::kDevicePcSpeaker, 11000, 0, 4, "tempmod.mod");
    console::Wait(kPlayMs);
    PlayerStop();
  });
  const std::vector<uint8_t> default_heard = Samples(other.directory / "default.wav");
  const std::size_t compared = 11000u * kPlayMs / 1000;
  ASSERT_GE(default_heard.size(), compared);
  EXPECT_FALSE(
      std::equal(heard.begin(), heard.begin() + static_cast<long>(compared), default_heard.begin()))
      << "the made advert plays the default board's music";
}

}  // namespace
