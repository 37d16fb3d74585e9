/*
 * Checks how DAC colours become terminal colours and how the colour mode is chosen. Six-bit
 * channels are scaled to eight and, for 256 colours, matched to an entry from 16 to 255, which is
 * compared here with a search through all of them. The mode is decided from two environment
 * strings and a terminfo flag passed as arguments; the flag's own source is tested on entries that
 * the test compiles with tic.
 */
#include "hosts/terminal/terminal_colour.h"
#include "hosts/terminal/terminfo.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <cmath>

namespace {

TEST(TerminalColour, SixBitsScaleToEightRounded) {
  for (int v = 0; v < 64; ++v) {
    // The exact ratio is the reference: 21 gives 85 and 63 gives 255, whereas a plain shift by two
    // bits would stop at 252.
    EXPECT_EQ(Dac6To8(static_cast<uint8_t>(v)), std::lround(v * 255.0 / 63.0)) << v;
  }
  EXPECT_EQ(ToRgb(DacColour{21, 42, 63}), (Rgb{85, 170, 255}));
}

TEST(TerminalColour, Xterm256TableEntries) {
  // Entries 16-231 are a cube, 16 + 36r + 6g + b, with the levels 0, 95, 135, 175, 215 and 255.
  // Entry 67 is 16 + 36 * 1 + 6 * 2 + 3, so 95, 135, 175. Entries from 232 are greys, 8 + 10 * (i
  // - 232), ending at 238.
  EXPECT_EQ(Xterm256Colour(16), (Rgb{0, 0, 0}));
  EXPECT_EQ(Xterm256Colour(196), (Rgb{255, 0, 0}));
  EXPECT_EQ(Xterm256Colour(67), (Rgb{95, 135, 175}));
  EXPECT_EQ(Xterm256Colour(231), (Rgb{255, 255, 255}));
  EXPECT_EQ(Xterm256Colour(232), (Rgb{8, 8, 8}));
  EXPECT_EQ(Xterm256Colour(255), (Rgb{238, 238, 238}));
}

// The squared distance orders colours just as the real one does and stays in integers; the
// largest, 3 * 255 * 255 = 195075, fits an int.
int Distance(Rgb a, Rgb b) {
  return (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
         (a.blue - b.blue) * (a.blue - b.blue);
}

// Every colour the DAC can show maps to an entry at least as near as any other of 16-255.
TEST(TerminalColour, Nearest256IsNearestForEveryDacColour) {
  for (int r = 0; r < 64; ++r) {
    for (int g = 0; g < 64; ++g) {
      for (int b = 0; b < 64; ++b) {
        const Rgb colour = ToRgb(
            DacColour{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
        const int chosen = Nearest256(colour);
        // Users can redefine entries 0-15, so what those look like is not known and they must not
        // be chosen.
        ASSERT_GE(chosen, 16);
        ASSERT_LE(chosen, 255);
        int best = Distance(colour, Xterm256Colour(16));
        for (int i = 17; i < 256; ++i) {
          best = std::min(best, Distance(colour, Xterm256Colour(i)));
        }
        // Distances are compared rather than entry numbers, so that an equally near entry passes
        // too.
        ASSERT_EQ(Distance(colour, Xterm256Colour(chosen)), best)
            << r << "," << g << "," << b << " -> " << chosen;
      }
    }
  }
}

TEST(TerminalColour, ModeFromTheEnvironment) {
  struct Case {
    const char* name = "";
    const char* colorterm = "";
    const char* term = "";
    bool terminfo_true_colour = false;
    ColourMode expected = ColourMode::kIndexed256;
  };
  // One sign is enough for true colour: a COLORTERM of truecolor or 24bit, a TERM such as
  // xterm-direct or xterm-kitty, or the terminfo flag. Without any of them the answer is 256
  // colours, also when both strings are empty.
  const Case cases[] = {
      {.name = "COLORTERM truecolor",
       .colorterm = "truecolor",
       .term = "xterm-256color",
       .expected = ColourMode::kTrueColour},
      {.name = "COLORTERM 24bit",
       .colorterm = "24bit",
       .term = "screen",
       .expected = ColourMode::kTrueColour},
      {.name = "direct TERM",
       .colorterm = "",
       .term = "xterm-direct",
       .expected = ColourMode::kTrueColour},
      {.name = "known terminal",
       .colorterm = "",
       .term = "xterm-kitty",
       .expected = ColourMode::kTrueColour},
      {.name = "plain 256",
       .colorterm = "",
       .term = "tmux-256color",
       .expected = ColourMode::kIndexed256},
      {.name = "other COLORTERM",
       .colorterm = "yes",
       .term = "xterm",
       .expected = ColourMode::kIndexed256},
      {.name = "nothing", .colorterm = "", .term = "", .expected = ColourMode::kIndexed256},
      {.name = "terminfo says so",
       .colorterm = "",
       .term = "some-terminal",
       .terminfo_true_colour = true,
       .expected = ColourMode::kTrueColour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectColourMode(c.colorterm, c.term, c.terminfo_true_colour), c.expected);
  }
}

// Entries compiled by tic into a directory of the test's own, found through TERMINFO.
TEST(Terminfo, TellsTrueColourFromTheEntrysFlagsAndColourCount) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("bbsad-terminfo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::filesystem::path source = directory / "entries.src";
  {
    // The stream lives in its own block so that it is flushed and closed before tic reads the
    // file.
    std::ofstream out(source);
    out << "bbsad-rgb|flagged direct colour,\n\tRGB, colors#256,\n"
        << "bbsad-tc|flagged the tmux way,\n\tTc, colors#256,\n"
        << "bbsad-count|counts 2^24 colours,\n\tcolors#0x1000000,\n"
        << "bbsad-256|plain 256 colours,\n\tcolors#256,\n";
  }
  // Option -x makes tic keep capabilities it does not know as standard, which RGB and Tc need to
  // reach the compiled entry.
  const std::string compile =
      "tic -x -o '" + directory.string() + "' '" + source.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(compile.c_str()), 0) << "tic (ncurses-bin) is needed";
  ASSERT_EQ(::setenv("TERMINFO", directory.c_str(), 1), 0);

  EXPECT_TRUE(TerminfoSaysTrueColour("bbsad-rgb"));
  EXPECT_TRUE(TerminfoSaysTrueColour("bbsad-tc"));
  EXPECT_TRUE(TerminfoSaysTrueColour("bbsad-count"));
  EXPECT_FALSE(TerminfoSaysTrueColour("bbsad-256"));
  // A missing entry and an empty name both count as no true colour.
  EXPECT_FALSE(TerminfoSaysTrueColour("bbsad-no-such-terminal"));
  EXPECT_FALSE(TerminfoSaysTrueColour(""));

  ::unsetenv("TERMINFO");
  std::filesystem::remove_all(directory);
}

}  // namespace
