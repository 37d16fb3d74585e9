#include "hosts/terminal/user_palette.h"

#include <gtest/gtest.h>

#include "tests/terminal/virtual_terminal.h"

namespace {

std::array<DacColour, 16> Reference() {
  std::array<DacColour, 16> shown{};
  for (int colour = 0; colour < 16; ++colour) {
    shown[colour] = EgaColour(kTextColourRegister[colour]);
  }
  return shown;
}

// A user with a custom palette: every colour and both defaults reported.
TerminalReplies CustomUser() {
  ReplyParser parser;
  std::string replies;
  for (int colour = 0; colour < 16; ++colour) {
    char colour_text[64];
    std::snprintf(colour_text, sizeof colour_text, "\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\",
                  colour, 16 * colour, 16 * colour, 200 - colour, 200 - colour, 30, 30);
    replies += colour_text;
  }
  replies += "\x1b]10;rgb:dcdc/dcdc/cccc\x1b\\\x1b]11;rgb:2020/2020/3030\x07";
  parser.Feed(replies);
  return parser.Replies();
}

// One step of the program's fade: each nonzero component one lower.
std::array<DacColour, 16> Stepped(std::array<DacColour, 16> shown, int steps) {
  for (DacColour& c : shown) {
    c.red = static_cast<uint8_t>(std::max(0, c.red - steps));
    c.green = static_cast<uint8_t>(std::max(0, c.green - steps));
    c.blue = static_cast<uint8_t>(std::max(0, c.blue - steps));
  }
  return shown;
}

TEST(UserPalette, ScalesEachPrimaryByTheDacOverTheReference) {
  const TerminalColour original{0x8000, 0x4000, 0xFFFF};
  // Light red (63, 21, 21) after 21 steps of the fade is (42, 0, 0).
  EXPECT_EQ(UserPalette::Scaled(original, DacColour{42, 0, 0}, DacColour{63, 21, 21}),
            (TerminalColour{0x5555, 0, 0}));
  // Blue (0, 0, 42) half way: the red and green that blue lacks follow its brightness.
  EXPECT_EQ(UserPalette::Scaled(original, DacColour{0, 0, 21}, DacColour{0, 0, 42}),
            (TerminalColour{0x4000, 0x2000, 0x8000}));
  // Black stays as the user has it, since its register never changes.
  EXPECT_EQ(UserPalette::Scaled(original, DacColour{0, 0, 0}, DacColour{0, 0, 0}), original);
  EXPECT_EQ(UserPalette::Scaled(original, DacColour{0, 0, 0}, DacColour{63, 63, 63}),
            (TerminalColour{0, 0, 0}));
}

TEST(UserPalette, FadeOutAndInRunOnTheUsersColours) {
  UserPalette palette(CustomUser());
  ASSERT_TRUE(palette.Known());
  VirtualTerminal terminal(80, 25);
  std::string out;
  // At the reference palette nothing is sent: the user's colours are as they are.
  palette.Follow(Reference(), out);
  EXPECT_EQ(out, "");

  // The fade-out's passes end in black: every reported colour but 0, and both defaults.
  for (int step = 1; step <= 63; ++step) {
    out.clear();
    palette.Follow(Stepped(Reference(), step), out);
    terminal.Feed(out);
  }
  EXPECT_EQ(terminal.unknown, 0) << terminal.last_unknown;
  for (int colour = 1; colour < 16; ++colour) {
    EXPECT_EQ(terminal.palette[colour], "rgb:0000/0000/0000") << colour;
  }
  EXPECT_EQ(terminal.palette.count(0), 0U);
  EXPECT_EQ(terminal.foreground_text, "rgb:0000/0000/0000");
  EXPECT_EQ(terminal.background_text, "rgb:0000/0000/0000");
  // Light grey half way down: the default colours go with it.
  VirtualTerminal half(80, 25);
  UserPalette fresh(CustomUser());
  out.clear();
  fresh.Follow(Stepped(Reference(), 21), out);
  half.Feed(out);
  EXPECT_EQ(half.foreground_text, "rgb:6e6e/6e6e/6666");
  EXPECT_EQ(half.background_text, "rgb:1010/1010/1818");

  // Fading back in ends on the originals, written as the terminal reported them.
  for (int step = 62; step >= 0; --step) {
    out.clear();
    palette.Follow(Stepped(Reference(), step), out);
    terminal.Feed(out);
  }
  const TerminalReplies user = CustomUser();
  for (int colour = 1; colour < 16; ++colour) {
    EXPECT_EQ(terminal.palette[colour], user.palette[colour]->colour_text) << colour;
  }
  EXPECT_EQ(terminal.foreground_text, "rgb:dcdc/dcdc/cccc");
  EXPECT_EQ(terminal.background_text, "rgb:2020/2020/3030");
  // All back: nothing left to restore.
  out.clear();
  palette.Restore(out);
  EXPECT_EQ(out, "");
}

TEST(UserPalette, RestoreWritesBackWhatIsChangedAndOnlyOnce) {
  UserPalette palette(CustomUser());
  std::string out;
  std::array<DacColour, 16> shown = Reference();
  shown[12] = DacColour{0, 0, 0};
  palette.Follow(shown, out);
  EXPECT_EQ(out, "\x1b]4;12;rgb:0000/0000/0000\x1b\\");
  out.clear();
  palette.Restore(out);
  EXPECT_EQ(out, "\x1b]4;12;rgb:c0c0/bcbc/1e1e\x1b\\");
  out.clear();
  palette.Restore(out);
  EXPECT_EQ(out, "");
  // The crash path writes every original, whatever the terminal holds.
  VirtualTerminal terminal(80, 25);
  terminal.Feed(palette.RestoreAll());
  EXPECT_EQ(terminal.palette.size(), 16U);
  EXPECT_EQ(terminal.palette[3], "rgb:3030/c5c5/1e1e");
  EXPECT_EQ(terminal.foreground_text, "rgb:dcdc/dcdc/cccc");
}

TEST(UserPalette, UnreportedColoursAreLeftAlone) {
  ReplyParser parser;
  parser.Feed("\x1b]4;4;rgb:00/00/ff\x07");
  UserPalette palette(parser.Replies());
  std::string out;
  palette.Follow(Stepped(Reference(), 63), out);
  EXPECT_EQ(out, "\x1b]4;4;rgb:0000/0000/0000\x1b\\");
  EXPECT_FALSE(UserPalette().Known());
  std::string none;
  UserPalette().Follow(Stepped(Reference(), 10), none);
  EXPECT_EQ(none, "");
}

}  // namespace
