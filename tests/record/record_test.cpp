/*
 * Tests how screen changes become 70 Hz frames, and how a recorded show agrees with its sound,
 * cast text and final screen. The timeline tests change emulated memory directly, hand the display
 * to the timeline with a time in microseconds, then finish it before reading frames. The recording
 * tests take one finished recording and cross-check its parts: frame counts against its length,
 * cast output replayed through a terminal against the saved rows, and drawn pixels against a
 * picture built separately. The last test covers string escaping for the cast alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>

#include "hosts/record/cast_file.h"
#include "hosts/record/mp4_writer.h"
#include "hosts/vga/dos_prompt.h"
#include "hosts/vga/vga_picture.h"
#include "hosts/vga/vga_rom_font.h"
#include "show/screen_images.h"
#include "tests/record/record_test_support.h"
#include "tests/support/test_pc.h"
#include "tests/terminal/virtual_terminal.h"

namespace {

using record_test::ParseEvent;
using record_test::Record;

// Text that is empty or all spaces gives npos, and npos + 1 wraps to 0, so the erase clears the
// whole string.
std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(FrameTimeline, EachRefreshShowsTheStateLastTakenBeforeIt) {
  TestPc pc;
  FrameTimeline timeline;
  // Writes the top-left cell only; the timeline learns of the change at the next Observe.
  auto show = [&](uint8_t character) {
    pc.machine.memory.SetByte(Segment::kColourText, 0, character);
  };
  show('A');
  timeline.Observe(pc.machine.display, 0);
  show('B');
  timeline.Observe(pc.machine.display, 20'000);  // refreshes 0 and 1 (at 14.3 ms) showed A
  show('C');                                     // no time passed: B was never on screen
  timeline.Observe(pc.machine.display, 20'000);
  show('D');
  timeline.Observe(pc.machine.display, 42'857);  // refresh 2 at 28.6 ms showed C; 3 is at 42.86
  timeline.Finish(50'000);

  // Refreshes 0 to 3 fall before 50 ms and refresh 4, at 57.1 ms, does not. Stopping here on a
  // wrong count keeps the Frame calls below in range.
  ASSERT_EQ(timeline.Frames(), 4U);
  const std::string shown = {static_cast<char>(timeline.Frame(0).cells[0].character),
                             static_cast<char>(timeline.Frame(1).cells[0].character),
                             static_cast<char>(timeline.Frame(2).cells[0].character),
                             static_cast<char>(timeline.Frame(3).cells[0].character)};
  EXPECT_EQ(shown, "AACD");
}

TEST(FrameTimeline, FramesComeBackWholeInAnyOrderOverManyChangedRows) {
  TestPc pc;
  FrameTimeline timeline;
  std::vector<DisplayFrame> states;
  for (int i = 0; i < 200; ++i) {
    // A row is 160 bytes, 80 cells of two bytes. With 25 rows and 26 letters, a row gets a
    // different letter on each return: row 0 gets A at step 0 and Z at step 25.
    pc.machine.memory.SetByte(Segment::kColourText, static_cast<uint16_t>((i % 25) * 160),
                              static_cast<uint8_t>('A' + i % 26));
    pc.machine.dac.SetRegister(3, DacColour{static_cast<uint8_t>(i % 64), 0, 0});
    // One state per refresh: step 1 is at 14285 us and step 2 at 28571 us, so frame k must equal
    // states[k].
    timeline.Observe(pc.machine.display, static_cast<uint64_t>(i) * 1'000'000 / 70);
    states.push_back(pc.machine.display.Frame());
  }
  timeline.Finish(200 * 1'000'000 / 70);
  ASSERT_EQ(timeline.Frames(), 200U);
  std::vector<uint64_t> order(200);
  std::iota(order.begin(), order.end(), 0);
  // The fixed seed keeps the order repeatable, while the jumps back and forth show that a frame
  // does not depend on the one read before it.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (const uint64_t k : order) {
    EXPECT_TRUE(timeline.Frame(k) == states[k]) << k;
  }
}

TEST(ShowRecording, FramesSoundAndCastCoverTheWholeShowAndTheCastEndsOnTheShowsScreen) {
  const ShowRecording recording = Record(std::nullopt);
  ASSERT_EQ(recording.exit_code, 0);
  // Refreshes count from 0, so the number of the first one at or after the end is also the count
  // of those before it.
  EXPECT_EQ(recording.frames.Frames(), vga_timing::RefreshAtOrAfter(recording.length_us));
  EXPECT_EQ(ShowSound48k(recording).size(), recording.length_us * 48'000 / 1'000'000);
  EXPECT_EQ(recording.music_device, 0);  // no BLASTER: the speaker
  // The capture is the music from its start to its stop, on the show's timeline.
  EXPECT_LT(recording.music_start_us, recording.key_us);
  EXPECT_GT(recording.music_stop_us, recording.key_us);
  EXPECT_EQ(recording.music.size(),
            (recording.music_stop_us - recording.music_start_us) * 11'000 / 1'000'000);

  // The key goes in a few seconds into the message, which is then on row 22.
  const DisplayFrame at_key =
      recording.frames.Frame(vga_timing::RefreshAtOrAfter(recording.key_us) - 1);
  int lit = 0;
  for (int column = 1; column <= 80; ++column) {
    lit += at_key.Cell(column, 22).character != ' ';
  }
  EXPECT_GT(lit, 10);

  std::istringstream cast(CastText(recording));
  std::string header;
  std::getline(cast, header);
  for (const char* field : {"\"version\": 2", "\"width\": 80", "\"height\": 25", "\"title\": "}) {
    EXPECT_NE(header.find(field), std::string::npos) << field << " in " << header;
  }
  VirtualTerminal terminal(80, 25);
  // Starts below zero so that a first event at time 0 passes the order check.
  double last_s = -1;
  int events = 0;
  for (std::string line; std::getline(cast, line);) {
    const record_test::CastLine event = ParseEvent(line);
    EXPECT_EQ(event.kind, "o");
    EXPECT_GE(event.time_s, last_s);
    last_s = event.time_s;
    // The terminal keeps its state between events, so the checks after the loop see the screen
    // left by the whole cast.
    terminal.Feed(event.data);
    ++events;
  }
  EXPECT_GT(events, 200);
  EXPECT_DOUBLE_EQ(last_s, static_cast<double>(recording.end_us) / 1e6);
  EXPECT_FALSE(terminal.alt_screen);
  EXPECT_EQ(terminal.unknown, 0) << terminal.last_unknown;
  ASSERT_EQ(recording.final_rows.size(), 25U);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(Trimmed(terminal.RowText(row)), Trimmed(recording.final_rows[row - 1])) << row;
  }
  // The user's screen came back with the closing line under the prompt.
  const size_t prompt_row = dos_prompt::Lines().size();
  // Terminal rows count from 1 but final_rows from 0, so prompt_row - 1 is the last prompt line
  // and prompt_row is the line under it.
  EXPECT_EQ(Trimmed(recording.final_rows[prompt_row - 1]), "C:\\BBS>bbsad");
  EXPECT_NE(Trimmed(recording.final_rows[prompt_row]), "");
}

TEST(ShowRecording, TheMessageScrollsOverThePictureOfTheProgramsOwnAdvert) {
  const ShowRecording recording = Record(7'000'000);
  const uint64_t k = vga_timing::RefreshAtOrAfter(recording.key_us) - 1;
  const VgaFonts& fonts = RomVgaFonts();
  VgaImage shown;
  DrawVgaPicture(recording.frames.Frame(k), fonts, k, shown);
  // Replacing only the cells of a copy leaves the rest of the frame equal. Both pictures are also
  // drawn with the same k, so a difference can come only from the text.
  DisplayFrame advert = recording.frames.Frame(k);
  std::copy(AdvertScreen.begin(), AdvertScreen.end(), advert.cells.begin());
  for (int colour = 0; colour < 16; ++colour) {
    ASSERT_EQ(advert.text_colours[colour], EgaColour(kTextColourRegister[colour])) << colour;
  }
  VgaImage expected;
  DrawVgaPicture(advert, fonts, k, expected);
  // Three bytes a pixel over the 16 scan lines of a text row; row 22 thus starts at 21 *
  // row_bytes.
  const size_t row_bytes = VgaImage::kWidth * 3 * 16;
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    const auto from = static_cast<std::ptrdiff_t>((row - 1) * row_bytes);
    const bool same = std::equal(shown.rgb.begin() + from,
                                 shown.rgb.begin() + from + static_cast<std::ptrdiff_t>(row_bytes),
                                 expected.rgb.begin() + from);
    EXPECT_EQ(same, row != 22);  // only the message's row differs
  }
}

TEST(ShowRecording, BlasterInTheEnvironmentPicksTheSoundBlaster) {
  const ShowRecording recording = Record(2'000'000, {"PATH=/bin", "BLASTER=A220 I5"});
  EXPECT_EQ(recording.music_device, 7);
  EXPECT_FALSE(recording.music.empty());
}

TEST(CastFile, JsonStringsEscapeControlsAndKeepUtf8) {
  EXPECT_EQ(JsonString("a\"b\\c\x1b[0m\r\n"), R"("a\"b\\c\u001b[0m\u000d\u000a")");
  EXPECT_EQ(JsonString("\xe2\x96\x91 \xc3"), "\"\xe2\x96\x91 \\ufffd\"");
}

}  // namespace
