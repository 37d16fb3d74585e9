// The built bbsad-record writing real files: one whole MP4 encode checked with ffprobe and
// against the VGA picture of the same virtual instants, the cast and WAV beside it, the
// sound device options, and failures that leave nothing behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/art.h"
#include "board/board.h"
#include "hosts/record/ans_file.h"
#include "hosts/record/cast_file.h"
#include "hosts/vga/vga_picture.h"
#include "hosts/vga/vga_rom_font.h"
#include "tests/record/record_test_support.h"
#include "tests/support/signal_at_write.h"
#include "tests/support/test_pc.h"

namespace {

constexpr uint64_t kKeyAtUs = 6'000'000;
constexpr double kFrameS = 1.0 / 70;

struct Result {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

Result Shell(const std::string& command) {
  Result result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.output.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ffprobe's key=value lines for one stream.
std::map<std::string, std::string> Probe(const std::filesystem::path& file, const char* stream) {
  const Result probe = Shell(std::string("ffprobe -v error -select_streams ") + stream +
                             " -show_streams -of default=nw=1 '" + file.string() + "'");
  EXPECT_EQ(probe.exit_code, 0) << probe.output;
  std::map<std::string, std::string> fields;
  std::istringstream lines(probe.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return fields;
}

// What a player shows at refresh k of the video (a picture lasts until the next one comes),
// decoded and brought back to 720x400 by averaging each 2x2 block.
std::vector<double> DecodedFrame(const std::filesystem::path& file, uint64_t k) {
  const std::filesystem::path raw = file.parent_path() / ("frame" + std::to_string(k) + ".rgb");
  const Result decode =
      Shell("ffmpeg -v error -y -i '" + file.string() + "' -vf 'fps=70,select=eq(n\\," +
            std::to_string(k) + ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 '" +
            raw.string() + "'");
  EXPECT_EQ(decode.exit_code, 0) << decode.output;
  const std::string bytes = ReadAll(raw);
  std::vector<double> picture(static_cast<size_t>(VgaImage::kWidth * VgaImage::kHeight * 3));
  if (bytes.size() != static_cast<size_t>(1440 * 800 * 3)) {
    ADD_FAILURE() << "frame " << k << " decoded to " << bytes.size() << " bytes";
    return picture;
  }
  for (int y = 0; y < VgaImage::kHeight; ++y) {
    for (int x = 0; x < VgaImage::kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            sum += static_cast<uint8_t>(
                bytes[static_cast<size_t>(((2 * y + dy) * 1440 + (2 * x + dx)) * 3 + c)]);
          }
        }
        picture[static_cast<size_t>((y * VgaImage::kWidth + x) * 3 + c)] = sum / 4;
      }
    }
  }
  return picture;
}

double MeanDifference(const std::vector<double>& decoded, const VgaImage& expected) {
  double total = 0;
  for (size_t i = 0; i < decoded.size(); ++i) {
    total += std::abs(decoded[i] - expected.rgb[i]);
  }
  return total / static_cast<double>(decoded.size());
}

VgaImage PictureAt(const ShowRecording& recording, const VgaFonts& fonts, uint64_t k) {
  VgaImage image;
  DrawVgaPicture(recording.frames.Frame(k), fonts, k, image);
  return image;
}

// The first refresh from `from` on that starts a new picture which is not one flat colour,
// and the last refresh of that picture: a video off by a frame either way shows another.
std::pair<uint64_t, uint64_t> PictureRun(const ShowRecording& recording,
                                         const VgaFonts& fonts,
                                         uint64_t from) {
  const uint64_t frames = recording.frames.Frames();
  for (uint64_t k = from; k + 1 < frames; ++k) {
    const VgaImage image = PictureAt(recording, fonts, k);
    if (image == PictureAt(recording, fonts, k - 1) ||
        std::all_of(image.rgb.begin(), image.rgb.end(),
                    [&](uint8_t v) { return v == image.rgb[0]; })) {
      continue;
    }
    uint64_t last = k;
    while (last + 1 < frames && PictureAt(recording, fonts, last + 1) == image) {
      ++last;
    }
    return {k, last};
  }
  return {frames, frames};
}

class RecordBinary : public ::testing::Test {
 protected:
  // `environment`: NAME=value words for env, with -u NAME to take one away.
  std::string Command(const std::string& arguments, const std::string& environment = "") const {
    return "cd '" + pc.directory.string() + "' && env " + environment + " '" +
           BBSAD_RECORD_PROGRAM + "' " + arguments;
  }
  TestPc pc;  // for its directory
};

TEST_F(RecordBinary, Mp4CastAndWavOfOneShowMatchTheShowAndItsPictures) {
  const Result run = Shell(Command("--key-at 6 -o show.mp4 -o show.cast show.wav"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "") << "quiet when standard error is no terminal";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(pc.directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"show.cast", "show.mp4", "show.wav"}));

  const ShowRecording recording = record_test::Record(kKeyAtUs);
  const double length_s = static_cast<double>(recording.length_us) / 1e6;

  std::map<std::string, std::string> video = Probe(pc.PathOf("show.mp4"), "v:0");
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["pix_fmt"], "yuv420p");
  EXPECT_EQ(video["width"], "1440");
  EXPECT_EQ(video["height"], "800");
  EXPECT_EQ(video["r_frame_rate"], "70/1");
  EXPECT_EQ(video["display_aspect_ratio"], "4:3");
  EXPECT_NEAR(std::stod(video["duration"]), length_s, kFrameS);
  std::map<std::string, std::string> audio = Probe(pc.PathOf("show.mp4"), "a:0");
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_NEAR(std::stod(audio["duration"]), length_s, kFrameS);

  // A frame in the middle of the strobe (shade characters or the advert at full white or
  // black, changing every few refreshes) and one of the message.
  uint64_t strobe_start = 0;
  while (strobe_start < recording.frames.Frames() &&
         recording.frames.Frame(strobe_start).cells[0].character != 0xB0) {
    ++strobe_start;
  }
  const VgaFonts& fonts = RomVgaFonts();
  const auto strobe = PictureRun(recording, fonts, strobe_start + 105);
  const auto message = PictureRun(recording, fonts, vga_timing::RefreshAtOrAfter(kKeyAtUs) - 35);
  ASSERT_LT(strobe.second, strobe_start + 140);
  ASSERT_LT(message.first, vga_timing::RefreshAtOrAfter(kKeyAtUs));
  for (const uint64_t k : {strobe.first, strobe.second, message.first}) {
    SCOPED_TRACE(k);
    const std::vector<double> decoded = DecodedFrame(pc.PathOf("show.mp4"), k);
    const double to_own = MeanDifference(decoded, PictureAt(recording, fonts, k));
    EXPECT_LT(to_own, 4.0);  // H.264 at its quality setting: a few levels at most
    // Closer to its own instant than to any other picture near it that differs.
    for (const uint64_t other : {k - 3, k - 2, k - 1, k + 1, k + 2, k + 3}) {
      if (!(recording.frames.Frame(other) == recording.frames.Frame(k))) {
        EXPECT_LT(to_own, MeanDifference(decoded, PictureAt(recording, fonts, other))) << other;
      }
    }
  }

  EXPECT_EQ(ReadAll(pc.PathOf("show.cast")), CastText(recording));
  const std::string wav = ReadAll(pc.PathOf("show.wav"));
  ASSERT_GT(wav.size(), 44U);
  EXPECT_EQ(wav.substr(wav.size() - recording.music.size() - (recording.music.size() & 1),
                       recording.music.size()),
            std::string(recording.music.begin(), recording.music.end()));
}

// The encoder's work is shared by a fixed number of threads, so the file does not depend on
// the machine: one core and all of them give the same bytes.
TEST_F(RecordBinary, Mp4IsTheSameFileOnOneCoreAndOnAll) {
  const Result all = Shell(Command("--key-at 2 -o all.mp4"));
  ASSERT_EQ(all.exit_code, 0) << all.output;
  const Result one = Shell("cd '" + pc.directory.string() + "' && taskset -c 0 '" +
                           BBSAD_RECORD_PROGRAM + "' --key-at 2 -o one.mp4");
  ASSERT_EQ(one.exit_code, 0) << one.output;
  const std::string all_bytes = ReadAll(pc.PathOf("all.mp4"));
  ASSERT_GT(all_bytes.size(), 1000U);
  EXPECT_TRUE(all_bytes == ReadAll(pc.PathOf("one.mp4")));
}

TEST_F(RecordBinary, BlasterAndSpeakerSetTheDeviceForTheRecordedShowAlone) {
  const ShowRecording speaker = record_test::Record(2'000'000);
  const ShowRecording blaster = record_test::Record(2'000'000, {"BLASTER=A220 I5 D1 T4"});
  ASSERT_NE(speaker.music, blaster.music);
  auto music = [&](const std::string& environment, const std::string& options) {
    const Result run = Shell(Command("--key-at 2 " + options + " -o music.wav", environment));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    uint32_t rate = 0;
    return ReadWav8(pc.PathOf("music.wav"), rate);
  };
  EXPECT_EQ(music("-u BLASTER", ""), speaker.music);
  EXPECT_EQ(music("BLASTER=A220", "--speaker"), speaker.music);
  EXPECT_EQ(music("BLASTER=A220", "--blaster="), speaker.music);  // set, but empty
  EXPECT_EQ(music("-u BLASTER", "--blaster"), blaster.music);
  EXPECT_EQ(music("BLASTER=A220", ""), blaster.music);
}

// A picture file as 8-bit RGB, by ffmpeg.
std::string RgbOf(const std::filesystem::path& picture) {
  const std::filesystem::path raw = picture.string() + ".rgb";
  const Result decode = Shell("ffmpeg -v error -y -i '" + picture.string() +
                              "' -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'");
  EXPECT_EQ(decode.exit_code, 0) << decode.output;
  return ReadAll(raw);
}

// An advert made by bbsad-make (from the server build, which records like any other),
// recorded as an animated ANSI file: its last frame is that advert's, with the message, in
// the project's reader, and in Debian's ansilove, which draws what a still picture of the
// file shows, as the VGA picture of the key's moment does.
TEST_F(RecordBinary, AMadeAdvertsAnsFileEndsOnItsAdvertAsAnsiloveDrawsIt) {
  const std::filesystem::path temporary = pc.directory / "tmp";
  std::filesystem::create_directory(temporary);
  const Result make =
      Shell("'" + std::string(BBSAD_MAKE) + "' '" + BBSAD_TEST_BOARD + "' --program '" +
            BBSAD_SERVER_PROGRAM + "' -o '" + pc.PathOf("tideline").string() + "'");
  ASSERT_EQ(make.exit_code, 0) << make.output;
  const Result run =
      Shell(Command("./tideline -o show.ans -o still.png", "TMPDIR='" + temporary.string() + "'"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the advert's recorder left behind";

  // The advert's own art on every row but the message's, which holds the message.
  const std::string ans = ReadAll(pc.PathOf("show.ans"));
  AnsiScreen last;
  PlayAnsi(std::vector<uint8_t>(ans.begin(), ans.end()),
           [&](const AnsiScreen& screen) { last = screen; });
  const std::string art_file = ReadAll(std::string(BBSAD_TEST_BOARD) + "/advert.ans");
  const Art art = ReadArt(std::vector<uint8_t>(art_file.begin(), art_file.end()), ArtFormat::kAnsi,
                          "advert.ans");
  std::string message;
  for (int row = 0; row < TextScreen::kRows; ++row) {
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      const ScreenCell cell = last.cells[static_cast<size_t>(row * 80 + column)];
      if (row == 21) {
        message += static_cast<char>(cell.character);
      } else if (row < art.rows && !(row == 24 && column == 79)) {
        ASSERT_EQ(cell, art.At(row, column)) << "row " << row + 1 << " column " << column + 1;
      }
    }
  }
  EXPECT_GT(message.find_first_not_of(' '), 0U);
  EXPECT_NE(message.find_last_not_of(' '), std::string::npos) << "no message on row 22";

  // ansilove at 9 dots a letter, 720x400, against the still's picture (doubled there).
  const Result render =
      Shell("cd '" + pc.directory.string() + "' && ansilove -b 9 -o ansilove.png show.ans");
  ASSERT_EQ(render.exit_code, 0) << render.output;
  const std::string drawn = RgbOf(pc.PathOf("ansilove.png"));
  const std::string still = RgbOf(pc.PathOf("still.png"));
  ASSERT_EQ(drawn.size(), static_cast<size_t>(VgaImage::kWidth * VgaImage::kHeight * 3))
      << "ansilove drew a picture of another size";
  ASSERT_EQ(still.size(), static_cast<size_t>(4 * VgaImage::kWidth * VgaImage::kHeight * 3));
  // Dot for dot the same, but for the 28 glyphs that ansilove's 80x25 font draws otherwise
  // than the IBM VGA's ROM (a solid '|', another 'v' and 'f', ...).
  const std::set<uint8_t> ansiloves_own = {
      0x60, 0x66, 0x76, 0x7C, 0x7E, 0x80, 0x87, 0x8F, 0x90, 0x91, 0x9B, 0x9F, 0xA6, 0xA7,
      0xAB, 0xAC, 0xE3, 0xE4, 0xE6, 0xE8, 0xE9, 0xF1, 0xF5, 0xF6, 0xFA, 0xFC, 0xFD, 0xFE};
  std::map<int, int> per_cell;
  for (int y = 0; y < VgaImage::kHeight; ++y) {
    for (int x = 0; x < VgaImage::kWidth; ++x) {
      const size_t at = static_cast<size_t>((y * VgaImage::kWidth + x) * 3);
      const size_t doubled = static_cast<size_t>((2 * y * 2 * VgaImage::kWidth + 2 * x) * 3);
      if (drawn.compare(at, 3, still, doubled, 3) != 0) {
        ++per_cell[(y / 16) * 80 + x / 9];
      }
    }
  }
  for (const auto& [cell, dots] : per_cell) {
    if (ansiloves_own.contains(last.cells[static_cast<size_t>(cell)].character)) {
      continue;
    }
    ADD_FAILURE() << "row " << cell / 80 + 1 << " column " << cell % 80 + 1 << ": " << dots
                  << " dots of character "
                  << static_cast<int>(last.cells[static_cast<size_t>(cell)].character) << " differ";
  }
}

// Art far taller and wider than the screen, made into adverts with --rows-from and
// --columns-from: the still shows the window asked for, cell for cell (dot for dot) as
// ansilove draws that part of the file, on every row but the message's.
TEST_F(RecordBinary, TallAndWideArtIsTheWindowAnsiloveDrawsOfIt) {
  auto sgr = [](int n) { return "\x1b[" + std::to_string(n) + "m"; };
  std::string tall;
  for (int row = 1; row <= 5000; ++row) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", row);
    tall += sgr(31 + row % 7) + "ROW " + number + " " + sgr(1) + sgr(30 + row % 8);
    for (int k = 0; k < row % 5; ++k) {
      tall += "ABCDEFGHIJ";
    }
    tall += sgr(0) + "\r\n";
  }
  // 132 columns that wrap by the SAUCE record's width alone.
  std::string wide;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 0; column < 132; ++column) {
      wide += sgr(31 + (column / 10) % 7) + static_cast<char>('A' + (column + row) % 26);
    }
  }
  std::string record = "SAUCE00" + std::string(35 + 20 + 20, ' ') + "20270104";
  for (const uint32_t word : {static_cast<uint32_t>(wide.size())}) {
    for (int b = 0; b < 4; ++b) {
      record += static_cast<char>(word >> (8 * b) & 0xFF);
    }
  }
  record += std::string("\x01\x01\x84\x00\x19\x00\x00\x00\x00\x00\x00\x00", 12);
  record += "IBM VGA" + std::string(15, '\0');
  wide += "\x1a" + record;
  ASSERT_EQ(record.size(), 128u);
  std::ofstream(pc.PathOf("tall.ans"), std::ios::binary) << tall;
  std::ofstream(pc.PathOf("wide.ans"), std::ios::binary) << wide;

  struct Case {
    const char* art;
    const char* window;  // bbsad-make's options
    const char* ansilove;
    int first_row0;
    int first_column0;
    int art_columns;
  };
  const Case cases[] = {
      {"tall.ans", "--rows-from 4976", "", 4975, 0, 80},
      {"wide.ans", "--columns-from 41", "-c 132", 0, 40, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.art);
    const Result make = Shell("cd '" + pc.directory.string() + "' && '" + BBSAD_MAKE + "' '" +
                              BBSAD_TEST_BOARD + "' --art " + c.art + " " + c.window +
                              " --program '" + BBSAD_SERVER_PROGRAM + "' -o made 2>&1");
    ASSERT_EQ(make.exit_code, 0) << make.output;
    const Result run = Shell(Command("./made -o still.png"));
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const Result render = Shell("cd '" + pc.directory.string() + "' && ansilove " + c.ansilove +
                                " -b 9 -o ansilove.png " + c.art);
    ASSERT_EQ(render.exit_code, 0) << render.output;
    const std::string drawn = RgbOf(pc.PathOf("ansilove.png"));
    const std::string still = RgbOf(pc.PathOf("still.png"));
    const int drawn_width = c.art_columns * 9;
    ASSERT_EQ(still.size(), static_cast<size_t>(4 * VgaImage::kWidth * VgaImage::kHeight * 3));
    ASSERT_GE(drawn.size(), static_cast<size_t>(drawn_width) * (c.first_row0 + 25) * 16 * 3);
    int differing = 0;
    for (int y = 0; y < VgaImage::kHeight; ++y) {
      if (y / 16 + 1 == 22) {
        continue;  // the message
      }
      for (int x = 0; x < VgaImage::kWidth; ++x) {
        const size_t at = (static_cast<size_t>(c.first_row0 * 16 + y) * drawn_width +
                           static_cast<size_t>(c.first_column0 * 9 + x)) *
                          3;
        const size_t doubled = static_cast<size_t>((2 * y * 2 * VgaImage::kWidth + 2 * x) * 3);
        differing += drawn.compare(at, 3, still, doubled, 3) != 0;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

// An XBin with its own font, made into an advert: the still shows its glyphs in cells of 8
// dots, as they were drawn and as ansilove draws the file at 8 dots a letter, dot for dot
// on every row but the message's. (ansilove turns the DAC's 6-bit values into 8 bits by
// shifting, the picture by rounding: a colour may be one step apart.)
TEST_F(RecordBinary, AnXBinsOwnFontIsStillInEightDotCellsAsAnsiloveDrawsIt) {
  const std::string board = std::string(BBSAD_LOOK_BOARDS) + "/xbin-look";
  const Result make = Shell("'" + std::string(BBSAD_MAKE) + "' '" + board + "' --program '" +
                            BBSAD_SERVER_PROGRAM + "' -o '" + pc.PathOf("xbin").string() + "'");
  ASSERT_EQ(make.exit_code, 0) << make.output;
  const Result run = Shell(Command("./xbin -o still.png"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const Result render = Shell("cd '" + pc.directory.string() +
                              "' && ansilove -b 8 -o ansilove.png '" + board + "/advert.xb'");
  ASSERT_EQ(render.exit_code, 0) << render.output;
  const std::string drawn = RgbOf(pc.PathOf("ansilove.png"));
  const std::string still = RgbOf(pc.PathOf("still.png"));
  constexpr int kWidth = VgaImage::kEightDotWidth;
  ASSERT_EQ(still.size(), static_cast<size_t>(4 * kWidth * VgaImage::kHeight * 3))
      << "the still is not of 8-dot cells";
  ASSERT_GE(drawn.size(), static_cast<size_t>(kWidth * VgaImage::kHeight * 3));
  ASSERT_EQ(drawn.size() % (kWidth * 3), 0u) << "ansilove drew another width";
  int differing = 0;
  for (int y = 0; y < VgaImage::kHeight; ++y) {
    if (y / 16 + 1 == 22) {
      continue;  // the message
    }
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = static_cast<size_t>((y * kWidth + x) * 3);
      const size_t doubled = static_cast<size_t>((2 * y * 2 * kWidth + 2 * x) * 3);
      for (size_t c = 0; c < 3; ++c) {
        if (std::abs(static_cast<uint8_t>(drawn[at + c]) -
                     static_cast<uint8_t>(still[doubled + c])) > 1) {
          ++differing;
          break;
        }
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(RecordBinary, FailuresSayWhyInOneLineAndLeaveNoFile) {
  // A made advert that lost its module, as `strip` leaves one, outside the recording folder.
  const std::filesystem::path cut =
      std::filesystem::temp_directory_path() / ("cut-advert-" + std::to_string(::getpid()));
  const std::string server = ReadAll(BBSAD_SERVER_PROGRAM);
  std::ofstream(cut, std::ios::binary) << server.substr(0, server.size() - 39080);
  struct RemoveCut {
    std::filesystem::path path;
    ~RemoveCut() { std::filesystem::remove(path); }
  } remove_cut{cut};
  struct Case {
    const char* name;
    std::string arguments;
    std::string environment;
    int exit_code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {.name = "no such directory",
       .arguments = "-o nowhere/show.mp4 -o show.cast",
       .environment = "",
       .exit_code = 1,
       .says = "nowhere/show.mp4"},
      {.name = "unknown kind",
       .arguments = "-o show.avi",
       .environment = "",
       .exit_code = 2,
       .says = "show.avi"},
      {.name = "one file named twice",
       .arguments = "-o show.cast -o ./show.cast",
       .environment = "",
       .exit_code = 2,
       .says = "./show.cast: named twice"},
      {.name = "bad key time",
       .arguments = "--key-at soon show.cast",
       .environment = "",
       .exit_code = 2,
       .says = "--key-at"},
      {.name = "an advert that is no bbsad program",
       .arguments = std::string(BBSAD_TEST_BOARD) + "/texts.txt -o show.ans",
       .environment = "",
       .exit_code = 1,
       .says = "texts.txt: no board block; not a bbsad program"},
      {.name = "an advert that lost its module",
       .arguments = cut.string() + " -o show.ans",
       .environment = "",
       .exit_code = 1,
       .says = "does not end with its module (stripped or cut short; a program as the linker "
               "made it is given to bbsad-make with --image)"},
      {.name = "two adverts",
       .arguments = std::string(BBSAD_SERVER_PROGRAM) + " " + BBSAD_SERVER_PROGRAM + " -o show.ans",
       .environment = "",
       .exit_code = 2,
       .says = "one advert at a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result run = Shell(Command(c.arguments, c.environment));
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(run.output.rfind("bbsad-record: ", 0), 0U) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(pc.directory)) << c.name;
  }
}

// A file already there is read, never written, unless -o names it; and no output, -o or
// not, may be the advert the show is recorded from.
TEST_F(RecordBinary, NoOutputIsWhatTheShowIsRecordedFrom) {
  std::filesystem::copy_file(std::string(BBSAD_TEST_BOARD) + "/advert.ans",
                             pc.PathOf("advert.ans"));
  std::filesystem::copy_file(BBSAD_SERVER_PROGRAM, pc.PathOf("made.ans"));
  const std::string art = ReadAll(pc.PathOf("advert.ans"));
  const std::string made = ReadAll(pc.PathOf("made.ans"));
  struct Case {
    const char* name;
    std::string arguments;
    const char* says;
  };
  const Case cases[] = {
      {"art given where the advert goes", "advert.ans -o show.mp4",
       "advert.ans: no board block; not a bbsad program (art is recorded from the advert "
       "bbsad-make makes of it; a file already there is written over only when -o names it)"},
      {"the advert named as an output", "made.ans -o made.ans",
       "made.ans: is made.ans, one of the inputs; name another file for the output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result run = Shell(Command("--key-at 1 " + c.arguments));
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(run.output, "bbsad-record: " + std::string(c.says) + "\n");
    EXPECT_TRUE(ReadAll(pc.PathOf("advert.ans")) == art) << "the art was written over";
    EXPECT_TRUE(ReadAll(pc.PathOf("made.ans")) == made) << "the advert was written over";
    EXPECT_FALSE(std::filesystem::exists(pc.PathOf("show.mp4")));
  }
}

// The advert's recorder runs from memory: a TMPDIR mounted noexec, as hardened machines
// mount it, records a made advert all the same. The mount is made in a user namespace of
// the test's own; where the kernel allows none the test is skipped.
TEST_F(RecordBinary, AMadeAdvertRecordsUnderANoexecTmpdir) {
  const std::filesystem::path tmp = pc.PathOf("tmp");
  std::filesystem::create_directory(tmp);
  if (Shell("unshare -rm true").exit_code != 0) {
    GTEST_SKIP() << "no user namespaces here to mount a noexec TMPDIR in";
  }
  const Result run =
      Shell("cd '" + pc.directory.string() +
            "' && unshare -rm sh -c 'mount -t tmpfs -o noexec tmpfs tmp && env TMPDIR=tmp " +
            BBSAD_RECORD_PROGRAM + " --key-at 1 " + BBSAD_SERVER_PROGRAM + " -o show.cast'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_GT(std::filesystem::file_size(pc.PathOf("show.cast")), 1000U);
  EXPECT_EQ(Entries(tmp), std::vector<std::string>{});
}

// A signal to the recorder of an advert, alone or with its process group, ends the copy
// that records too: one line, the recorder's exit by that signal, and no output after it.
TEST_F(RecordBinary, AnEndingSignalToTheAdvertsRecorderEndsItsCopyToo) {
  for (const bool group : {false, true}) {
    SCOPED_TRACE(group ? "the process group" : "the recorder alone");
    const std::filesystem::path errors = pc.PathOf("errors.txt");
    const std::filesystem::path out = pc.PathOf("show.mp4");
    const std::filesystem::path tmp = pc.PathOf("tmp");
    std::filesystem::create_directory(tmp);
    const pid_t recorder = ::fork();
    ASSERT_GE(recorder, 0);
    if (recorder == 0) {
      ::setpgid(0, 0);
      const int error = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(error, STDERR_FILENO);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::execl(BBSAD_RECORD_PROGRAM, BBSAD_RECORD_PROGRAM, "--key-at", "30", BBSAD_SERVER_PROGRAM,
              "-o", out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(recorder, recorder);
    // Until the copy runs its show, in the working folder it makes.
    for (int i = 0; i < 2000 && std::filesystem::is_empty(tmp); ++i) {
      ::usleep(5'000);
    }
    ASSERT_FALSE(std::filesystem::is_empty(tmp)) << "no show started";
    ::usleep(100'000);
    ::kill(group ? -recorder : recorder, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(recorder, &status, 0), recorder);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const bool copy_left = ::kill(-recorder, 0) == 0;
    EXPECT_FALSE(copy_left) << "the copy runs on";
    if (copy_left) {
      ::usleep(200'000);
      ::kill(-recorder, SIGKILL);
    }
    EXPECT_EQ(ReadAll(errors), "bbsad-record: ended by SIGTERM; no unfinished file is left\n");
    EXPECT_EQ(Entries(pc.directory), (std::vector<std::string>{"errors.txt", "tmp"}));
    EXPECT_EQ(Entries(tmp), std::vector<std::string>{});
    std::filesystem::remove(errors);
  }
}

// Whatever signal ends the recorder while it encodes, it takes its unfinished files and its
// working directory with it, and says so in one line.
TEST_F(RecordBinary, AnEndingSignalDuringTheEncodeLeavesNothing) {
  const std::filesystem::path tmp = pc.PathOf("tmp");
  std::filesystem::create_directory(tmp);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1}) {
    SCOPED_TRACE(signal);
    const SignalledRun run =
        SignalAtWrite({BBSAD_RECORD_PROGRAM, "--key-at", "1", "-o", pc.PathOf("show.mp4").string(),
                       "-o", pc.PathOf("show.wav").string()},
                      ".mp4.part-", signal, pc.PathOf("errors.txt"), {"TMPDIR=" + tmp.string()});
    EXPECT_TRUE(run.reached) << "the recorder never wrote its video";
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal) << run.status;
    EXPECT_EQ(Entries(pc.directory), (std::vector<std::string>{"errors.txt", "tmp"}));
    EXPECT_EQ(Entries(tmp), std::vector<std::string>{}) << "the working directory is left";
    const std::string said = ReadAll(pc.PathOf("errors.txt"));
    EXPECT_EQ(said.rfind("bbsad-record: ended by ", 0), 0U) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

// A full disk or a file-size limit fails the recording with one line naming what could not
// be kept: the working folder for the sound, the file asked for (not its temporary name)
// for an output. Nothing is left, and the recorder is not killed by SIGXFSZ.
TEST_F(RecordBinary, AFileSizeLimitFailsTheRecordingAndLeavesNothing) {
  const std::filesystem::path tmp = pc.PathOf("tmp");
  std::filesystem::create_directory(tmp);
  struct Case {
    const char* name;
    int limit_kb;
    std::string arguments;
    std::string says;  // %T the temporary folder
  };
  const Case cases[] = {
      {"the sound capture", 16, "-o still.png", "cannot keep the show's sound in %T/bbsad-record-"},
      {"the video", 200, "-o show.mp4", "show.mp4: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result run = Shell("ulimit -f " + std::to_string(c.limit_kb) + "; " +
                             Command("--key-at 1 " + c.arguments, "TMPDIR=" + tmp.string()));
    EXPECT_EQ(run.exit_code, 1) << run.output;
    std::string says = c.says;
    if (const size_t at = says.find("%T"); at != std::string::npos) {
      says.replace(at, 2, tmp.string());
    }
    EXPECT_EQ(run.output.rfind("bbsad-record: " + says, 0), 0U) << run.output;
    EXPECT_NE(run.output.find("(File too large)"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(".part-"), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_EQ(Entries(pc.directory), std::vector<std::string>{"tmp"});
    EXPECT_EQ(Entries(tmp), std::vector<std::string>{});
  }
}

// The temporary output is created anew: a link planted at the name the recorder used to
// take (OUT.part-PID) is neither followed nor written over.
TEST_F(RecordBinary, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
  const std::filesystem::path victim = pc.PathOf("victim");
  std::ofstream(victim) << "the user's own file\n";
  const std::filesystem::path out = pc.PathOf("show.wav");
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = 0;
    ::close(go[1]);
    if (::read(go[0], &byte, 1) != 1) {
      ::_exit(99);
    }
    ::execl(BBSAD_RECORD_PROGRAM, BBSAD_RECORD_PROGRAM, "--key-at", "1", "-o", out.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ::close(go[0]);
  const std::filesystem::path planted = out.string() + ".part-" + std::to_string(child);
  std::filesystem::create_symlink(victim, planted);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadAll(victim), "the user's own file\n");
  EXPECT_EQ(ReadAll(out).substr(0, 4), "RIFF");
  EXPECT_EQ(Entries(pc.directory),
            (std::vector<std::string>{"show.wav", planted.filename().string(), "victim"}));
}

}  // namespace
