// The door's picture as a caller sees it: SyncTERM (found through BBSAD_SYNCTERM, a
// terminal built from its public source) calls the built door over telnet on the loopback
// of a network namespace of the test's own, under Xvfb, and its screen is read back from
// screenshots with SyncTERM's own glyphs: the board (this test) first draws every glyph the
// door may send and takes them from that picture. The advert at the message is compared
// with the recorder's still, cell for cell; after the door the board's calibration screen
// must look as it did before, in the terminal's own colours and modes.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/art.h"
#include "hosts/door/door_picture.h"
#include "tests/door/loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace loopback;

constexpr int kWidth = 640;  // 80 columns of 8 dots, 25 rows of 16 lines, scaling 1
constexpr int kHeight = 400;
constexpr int kMessageRow0 = 21;
constexpr auto kKeyAt = 9s;

bool OnPath(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Rgb {
  int red = 0, green = 0, blue = 0;
};

// The screen's dots as taken, a little larger than the terminal's picture, which starts
// at (dx, dy): where its window puts it.
constexpr int kShotWidth = kWidth + 16;
constexpr int kShotHeight = kHeight + 16;

struct Shot {
  std::string rgb;  // kShotWidth x kShotHeight, 3 bytes a dot
  int dx = 0;
  int dy = 0;
  Rgb At(int x, int y) const {
    const auto* p =
        reinterpret_cast<const uint8_t*>(rgb.data()) + ((y + dy) * kShotWidth + x + dx) * 3;
    return {p[0], p[1], p[2]};
  }
};

bool Near(const Rgb& a, const Rgb& b) {
  return std::abs(a.red - b.red) <= 8 && std::abs(a.green - b.green) <= 8 &&
         std::abs(a.blue - b.blue) <= 8;
}

using Glyph = std::bitset<8 * 16>;

// Every byte the door may send as a glyph (the door's look-alikes stand in for the rest).
std::vector<uint8_t> GlyphBytes() {
  std::vector<uint8_t> bytes;
  for (int c = 1; c < 0xFF; ++c) {
    const std::string_view sent = DoorPicture::Glyph(static_cast<uint8_t>(c), DoorCharset::kCp437);
    if (sent.size() == 1 && static_cast<uint8_t>(sent[0]) == c && c != ' ') {
      bytes.push_back(static_cast<uint8_t>(c));
    }
  }
  return bytes;
}

// The board's calibration screen: each glyph byte in bright white on black, one a cell from
// the top left, then the eight backgrounds and a blinking cell on the sixth row.
std::string Calibration() {
  std::string out = "\x1b[0m\x1b[2J\x1b[H\x1b[1;37m";
  const std::vector<uint8_t> bytes = GlyphBytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each in its own place, so that a byte the terminal takes otherwise moves no other.
    out += "\x1b[" + std::to_string(i / 80 + 1) + ";" + std::to_string(i % 80 + 1) + "H";
    out += static_cast<char>(bytes[i]);
  }
  out += "\x1b[6;1H";
  for (int background = 0; background < 8; ++background) {
    out +=
        "\x1b[0;1;3" + std::to_string(7 - background) + ";4" + std::to_string(background) + "mXY";
  }
  out += "\x1b[0;5mB\x1b[0m\x1b[8;1H";
  return out;
}

std::optional<Shot> Screenshot(const std::string& display, const fs::path& path) {
  const std::string command = "DISPLAY=" + display + " import -window root -crop " +
                              std::to_string(kShotWidth) + "x" + std::to_string(kShotHeight) +
                              "+0+0 -depth 8 rgb:" + path.string() + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    return std::nullopt;
  }
  Shot shot{ReadFile(path)};
  if (shot.rgb.size() != static_cast<std::size_t>(kShotWidth * kShotHeight * 3)) {
    return std::nullopt;
  }
  return shot;
}

// Where the terminal's picture starts in `shot` of the calibration screen: at the dot
// from which the full block (0xDB) is whole and nothing is left of it.
std::optional<std::pair<int, int>> PictureOrigin(const Shot& shot) {
  const std::vector<uint8_t> bytes = GlyphBytes();
  const auto at = static_cast<int>(std::find(bytes.begin(), bytes.end(), 0xDB) - bytes.begin());
  Shot probe = shot;
  for (int dy = 0; dy < 16; ++dy) {
    for (int dx = 0; dx < 16; ++dx) {
      probe.dx = dx;
      probe.dy = dy;
      const int x0 = at % 80 * 8;
      const int y0 = at / 80 * 16;
      bool whole = true;
      for (int y = 0; y < 16 && whole; ++y) {
        for (int x = 0; x < 8 && whole; ++x) {
          whole = !Near(probe.At(x0 + x, y0 + y), {});
        }
      }
      if (whole && (x0 + dx == 0 || Near(probe.At(x0 - 1, y0), {})) &&
          (y0 + dy == 0 || Near(probe.At(x0, y0 - 1), {}))) {
        return std::pair{dx, dy};
      }
    }
  }
  return std::nullopt;
}

// SyncTERM's glyph for each calibration byte: the dots that are not the black background.
std::array<Glyph, 256> GlyphsOf(const Shot& shot) {
  std::array<Glyph, 256> glyphs{};
  const std::vector<uint8_t> bytes = GlyphBytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int x0 = static_cast<int>(i % 80) * 8;
    const int y0 = static_cast<int>(i / 80) * 16;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        glyphs[bytes[i]][static_cast<std::size_t>(y * 8 + x)] = !Near(shot.At(x0 + x, y0 + y), {});
      }
    }
  }
  return glyphs;
}

// The cells of rows [0, rows) but the message's that do not look as `want` draws them.
int CellsUnlike(const Shot& shot,
                const AnsiScreen& want,
                const std::array<Glyph, 256>& glyphs,
                int rows,
                std::string& first) {
  int unlike = 0;
  for (int row0 = 0; row0 < rows; ++row0) {
    for (int column0 = 0; column0 < 80 && row0 != kMessageRow0; ++column0) {
      const ScreenCell cell = want.cells[static_cast<std::size_t>(row0 * 80 + column0)];
      const uint8_t sent =
          static_cast<uint8_t>(DoorPicture::Glyph(cell.character, DoorCharset::kCp437)[0]);
      const Glyph glyph = glyphs[sent];  // a space's too: a loaded font may draw one
      const AnsiColour fg = want.colours[cell.attribute & 0x0F];
      const AnsiColour bg =
          want.colours[want.ice ? cell.attribute >> 4 : (cell.attribute >> 4) & 7];
      // A dot or two may differ where the calibration's picture caught something of the
      // terminal's own (its cursor); a wrong glyph or colour differs in many.
      int dots = 0;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
          const AnsiColour c = glyph[static_cast<std::size_t>(y * 8 + x)] ? fg : bg;
          dots += Near(shot.At(column0 * 8 + x, row0 * 16 + y), {c.red, c.green, c.blue}) ? 0 : 1;
        }
      }
      const bool same = dots <= 2;
      if (!same && unlike++ == 0) {
        const Rgb got = shot.At(column0 * 8, row0 * 16);
        first = "row " + std::to_string(row0 + 1) + " column " + std::to_string(column0 + 1) +
                ": character " + std::to_string(cell.character) + " attribute " +
                std::to_string(cell.attribute) + ", foreground " + std::to_string(fg.red) + "/" +
                std::to_string(fg.green) + "/" + std::to_string(fg.blue) + ", background " +
                std::to_string(bg.red) + "/" + std::to_string(bg.green) + "/" +
                std::to_string(bg.blue) + "; its top left dot " + std::to_string(got.red) + "/" +
                std::to_string(got.green) + "/" + std::to_string(got.blue) + "\n";
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < 8; ++x) {
            first += glyph[static_cast<std::size_t>(y * 8 + x)] ? '#' : '.';
          }
          first += "  ";
          for (int x = 0; x < 8; ++x) {
            first += Near(shot.At(column0 * 8 + x, row0 * 16 + y), {}) ? '.' : '#';
          }
          first += '\n';
        }
      }
    }
  }
  return unlike;
}

struct Call {
  std::optional<Shot> before;  // the calibration screen, before the door
  std::optional<Shot> at_message[2];
  std::optional<Shot> after;  // the calibration screen again, after it
  std::string door_log;
  int exit_code = -1;
};

// One caller's session: calibration, the door (`program`), the calibration again.
Call CallTheDoor(const std::string& syncterm, const std::string& program, bool status_line) {
  Call call;
  TemporaryDirectory run;
  int display_number = 11;
  while (display_number <= 19 && fs::exists("/tmp/.X" + std::to_string(display_number) + "-lock")) {
    ++display_number;
  }
  const std::string display = ":" + std::to_string(display_number);
  Child xvfb = Spawn({"/usr/bin/Xvfb", display, "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                     {}, {}, run.Path());
  std::this_thread::sleep_for(1s);
  Listener listener;
  WriteFile(run.Path() / "syncterm.ini",
            "[SyncTERM]\nScreenMode=Custom\nCustomColumns=80\nCustomRows=25\n"
            "CustomFontHeight=16\nCustomAspectWidth=8\nCustomAspectHeight=5\nScalingFactor=1\n");
  WriteFile(run.Path() / "list.ini",
            "[door]\nAddress=127.0.0.1\nPort=" + std::to_string(listener.Port()) +
                "\nConnectionType=Telnet\nBPSRate=0\nScreenMode=Custom\n"
                "Font=Codepage 437 English\n");
  const fs::path home = run.Path() / "home";
  fs::create_directories(home);
  std::vector<std::string> argv = {syncterm, "-iXW", "-q"};
  if (!status_line) {
    argv.push_back("-c");
  }
  argv.insert(argv.end(), {"-n", (run.Path() / "syncterm.ini").string(), "-b",
                           (run.Path() / "list.ini").string(), "door"});
  Child terminal = Spawn(argv, {}, {"HOME=" + home.string(), "DISPLAY=" + display}, run.Path());
  const int board_fd = listener.Accept(20s);
  if (board_fd >= 0) {
    const std::string calibration = Calibration();
    auto send = [&](const std::string& bytes) {
      [[maybe_unused]] const ssize_t n = ::write(board_fd, bytes.data(), bytes.size());
    };
    std::this_thread::sleep_for(1s);  // its telnet negotiation settles
    send(calibration);
    std::this_thread::sleep_for(1s);
    call.before = Screenshot(display, run.Path() / "before.rgb");
    const fs::path drop = run.Path() / "DOOR32.SYS";
    WriteFile(drop,
              "2\r\n5\r\n0\r\nTest Board\r\n1\r\nAnn Caller\r\nann\r\n20\r\n60\r\n1\r\n1\r\n");
    Child door =
        Spawn({"/bin/sh", "-c", "exec \"$0\" --door \"$1\" 2>door.err", program, drop.string()},
              {{board_fd, 5}}, {"TMPDIR=" + run.Path().string()}, run.Path());
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(started + kKeyAt - 800ms);
    call.at_message[0] = Screenshot(display, run.Path() / "message0.rgb");
    std::this_thread::sleep_until(started + kKeyAt - 300ms);
    call.at_message[1] = Screenshot(display, run.Path() / "message1.rgb");
    std::system(("DISPLAY=" + display + " xdotool mousemove 100 100 key x").c_str());
    call.exit_code = door.Wait();
    call.door_log = ReadFile(run.Path() / "door.err");
    send(calibration);
    std::this_thread::sleep_for(1500ms);
    call.after = Screenshot(display, run.Path() / "after.rgb");
    ::close(board_fd);
  }
  ::kill(terminal.pid, SIGKILL);
  terminal.Wait();
  ::kill(xvfb.pid, SIGKILL);
  xvfb.Wait();
  return call;
}

// The recorder's still at the key, as cells and colours.
AnsiScreen RecordersStill(const std::string& program, const fs::path& directory) {
  const fs::path ans = directory / "show.ans";
  Child recorder = Spawn({BBSAD_RECORD_PROGRAM, "--key-at", "9", program, "-o", ans.string()}, {},
                         {}, directory);
  EXPECT_EQ(recorder.Wait(), 0);
  // Up to where the file gives the terminal its own speed and modes back: the still.
  std::string bytes = ReadFile(ans);
  bytes = bytes.substr(0, bytes.rfind("\x1b[0;0*r"));
  AnsiScreen last;
  PlayAnsi(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
           [&](const AnsiScreen& screen) { last = screen; });
  return last;
}

class SyncTermScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* syncterm = std::getenv("BBSAD_SYNCTERM");
    if (syncterm == nullptr || *syncterm == '\0') {
      GTEST_SKIP() << "BBSAD_SYNCTERM names no SyncTERM binary to call the door with";
    }
    for (const char* tool : {"Xvfb", "xdotool", "ip", "import"}) {
      if (!OnPath(tool)) {
        GTEST_SKIP() << tool << " is not installed";
      }
    }
    if (::unshare(CLONE_NEWNET) != 0) {
      GTEST_SKIP() << "no network namespace of the test's own: " << std::strerror(errno);
    }
    ASSERT_EQ(std::system("ip link set lo up"), 0);
    syncterm_ = syncterm;
  }

  // The show of `program` in SyncTERM: the advert at the message against the recorder's
  // still in `rows` rows, twice half a second apart (so nothing blinks), and the board's
  // screen as before after it.
  void ExpectTheAdvert(const std::string& program,
                       bool status_line,
                       int rows,
                       const std::optional<std::array<Glyph, 256>>& own_font = std::nullopt) {
    const Call call = CallTheDoor(syncterm_, program, status_line);
    std::printf("%s", call.door_log.c_str());
    ASSERT_EQ(call.exit_code, 0);
    ASSERT_TRUE(call.before && call.at_message[0] && call.at_message[1] && call.after)
        << "no screenshot";
    TemporaryDirectory dir;
    const AnsiScreen still = RecordersStill(program, dir.Path());
    const std::optional<std::pair<int, int>> origin = PictureOrigin(*call.before);
    ASSERT_TRUE(origin) << "the calibration screen's full block is nowhere";
    std::printf("the terminal's picture starts at dot %d, %d of the screen\n", origin->first,
                origin->second);
    Call placed = call;
    for (std::optional<Shot>* shot :
         {&placed.before, &placed.at_message[0], &placed.at_message[1], &placed.after}) {
      (*shot)->dx = origin->first;
      (*shot)->dy = origin->second;
    }
    const std::array<Glyph, 256> glyphs = own_font ? *own_font : GlyphsOf(*placed.before);
    const int cells = (rows - (rows > kMessageRow0 ? 1 : 0)) * 80;
    for (const std::optional<Shot>& shot : placed.at_message) {
      std::string first;
      const int unlike = CellsUnlike(*shot, still, glyphs, rows, first);
      std::printf("the advert at the message: %d of %d cells as the recorder's still\n",
                  cells - unlike, cells);
      EXPECT_EQ(unlike, 0) << "first at " << first;
    }
    // The calibration's glyphs, backgrounds and blinking cell (taken where it shows its
    // letter), dot for dot.
    int dots_unlike = 0;
    for (int y = 0; y < 7 * 16; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The blinking cell (row 6, column 17) may be in either phase: of it, only the
        // dots left black in both count (were bit 7 a bright background, they would not be).
        const bool blinking = y / 16 == 5 && x / 8 == 16;
        const bool glyph_dot =
            !Near(placed.after->At(x, y), {}) && !Near(placed.before->At(x, y), {});
        if (blinking &&
            (glyph_dot || Near(placed.after->At(x, y), {}) != Near(placed.before->At(x, y), {}))) {
          continue;
        }
        dots_unlike += Near(placed.after->At(x, y), placed.before->At(x, y)) ? 0 : 1;
      }
    }
    std::printf("after the door, %d dots of the board's screen unlike before it\n", dots_unlike);
    EXPECT_EQ(dots_unlike, 0) << "the board's screen after the door is not as before it "
                                 "(palette, modes or font)";
  }

  std::string syncterm_;
};

TEST_F(SyncTermScreen, WithTheStatusLineTheAdvertFillsThe24RowsItHas) {
  ExpectTheAdvert(BBSAD_PROGRAM, true, 24);
}

TEST_F(SyncTermScreen, WithoutTheStatusLineAll25Rows) {
  ExpectTheAdvert(BBSAD_PROGRAM, false, 25);
}

// Bright backgrounds, each cell's four background bits, nothing blinking.
TEST_F(SyncTermScreen, AnIceBoardHasItsBrightBackgrounds) {
  TemporaryDirectory dir;
  const fs::path advert = dir.Path() / "ice-advert";
  Child make = Spawn(
      {BBSAD_MAKE_PROGRAM, std::string(BBSAD_LOOK_BOARDS) + "/ice-sequence", "-o", advert.string()},
      {}, {}, dir.Path());
  ASSERT_EQ(make.Wait(), 0);
  ExpectTheAdvert(advert.string(), false, 25);
}

// An XBin board in its own glyphs (its font loaded into the terminal) and its own colours.
TEST_F(SyncTermScreen, AnXBinBoardInItsOwnFontAndPalette) {
  TemporaryDirectory dir;
  const std::string board = std::string(BBSAD_LOOK_BOARDS) + "/xbin-ice";
  const fs::path advert = dir.Path() / "xbin-advert";
  Child make = Spawn({BBSAD_MAKE_PROGRAM, board, "-o", advert.string()}, {}, {}, dir.Path());
  ASSERT_EQ(make.Wait(), 0);
  const std::string xbin = ReadFile(board + "/advert.xb");
  const Art art = ReadArt(std::span(reinterpret_cast<const uint8_t*>(xbin.data()), xbin.size()),
                          ArtFormat::kXBin, "advert.xb");
  ASSERT_EQ(art.font.size(), 256u * 16);
  std::array<Glyph, 256> font{};
  for (int c = 0; c < 256; ++c) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        font[static_cast<std::size_t>(c)][static_cast<std::size_t>(y * 8 + x)] =
            (art.font[static_cast<std::size_t>(c * 16 + y)] >> (7 - x) & 1) != 0;
      }
    }
  }
  ExpectTheAdvert(advert.string(), false, 25, font);
}

}  // namespace
