/*
 * Tests how a terminal's answers are picked out of the input they share with the user's keys.
 * ReplyParser takes the bytes in pieces through Feed(), stores the replies it recognises and
 * leaves the rest, in order, in Typed(); Finish() marks the end of the input. A cursor position
 * counts only after a report of 1;1, since some function keys send the same form.
 * ParseColourText() reads the colour strings in the replies as three 16-bit channels.
 */
#include "hosts/terminal/terminal_replies.h"

#include <gtest/gtest.h>

namespace {

TEST(ColourText, Forms) {
  struct Case {
    const char* colour_text = "";
    std::optional<TerminalColour> expected;
  };
  // Short channels are widened by repeating their digits: ff becomes 0xFFFF, 80 becomes 0x8080 and
  // a single 8 becomes 0x8888, so full brightness stays full. Too few or too many channels, five
  // digits in one, a digit that is not hex and colour names give no value.
  const Case cases[] = {
      {.colour_text = "rgb:ffff/0000/8080", .expected = TerminalColour{0xFFFF, 0x0000, 0x8080}},
      {.colour_text = "rgb:ff/00/80", .expected = TerminalColour{0xFFFF, 0x0000, 0x8080}},
      {.colour_text = "rgb:f/0/8", .expected = TerminalColour{0xFFFF, 0x0000, 0x8888}},
      {.colour_text = "rgb:1e1e/1e1e/2e2e", .expected = TerminalColour{0x1E1E, 0x1E1E, 0x2E2E}},
      {.colour_text = "#ff0080", .expected = TerminalColour{0xFFFF, 0x0000, 0x8080}},
      {.colour_text = "#f08", .expected = TerminalColour{0xFFFF, 0x0000, 0x8888}},
      {.colour_text = "rgb:ff/00", .expected = std::nullopt},
      {.colour_text = "rgb:ff/00/80/10", .expected = std::nullopt},
      {.colour_text = "rgb:fffff/0/0", .expected = std::nullopt},
      {.colour_text = "rgb:gg/00/00", .expected = std::nullopt},
      {.colour_text = "red", .expected = std::nullopt},
      {.colour_text = "#12345", .expected = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour_text);
    EXPECT_EQ(ParseColourText(c.colour_text), c.expected);
  }
}

TEST(ReplyParser, PicksTheRepliesOutOfTypedKeys) {
  ReplyParser parser;
  parser.Feed("a\x1b[1;1R\x1b[12;34R\x1b[?2026;2$y");
  parser.Feed("\x1b]4;1;rgb:cdcd/0000/0000\x1b\\b\x1b]4;15;rgb:ff/ff/ff\x07");
  parser.Feed("\x1b]10;rgb:e5e5/e5e5/e5e5\x1b\\\x1b]11;rgb:0000/0000/0000\x1b\\");
  // The up arrow begins with ESC [ just as the replies do; only its last byte tells them apart.
  parser.Feed("\x1b[A\x1b[?62;22c");
  parser.Finish();
  const TerminalReplies& replies = parser.Replies();
  // The 1;1 report only announces the real one, so the second report is the one kept.
  EXPECT_EQ(replies.cursor_row, 12);
  EXPECT_EQ(replies.cursor_column, 34);
  // A state of 2 means that the terminal knows the mode and has it off, so it can be used.
  EXPECT_EQ(replies.sync_mode, 2);
  EXPECT_TRUE(replies.SyncOutput());
  ASSERT_TRUE(replies.palette[1]);
  EXPECT_EQ(replies.palette[1]->colour_text, "rgb:cdcd/0000/0000");
  EXPECT_EQ(replies.palette[1]->value, (TerminalColour{0xCDCD, 0, 0}));
  ASSERT_TRUE(replies.palette[15]);
  EXPECT_EQ(replies.palette[15]->colour_text, "rgb:ff/ff/ff");
  // A colour without a reply stays empty, which keeps it distinct from one reported as black.
  EXPECT_FALSE(replies.palette[0]);
  ASSERT_TRUE(replies.foreground);
  EXPECT_EQ(replies.foreground->value, (TerminalColour{0xE5E5, 0xE5E5, 0xE5E5}));
  ASSERT_TRUE(replies.background);
  EXPECT_TRUE(replies.device_attributes);
  // The user's keys, an arrow among them, in order.
  EXPECT_EQ(parser.Typed(), "ab\x1b[A");
}

TEST(ReplyParser, SequencesCutBetweenReadsAreJoined) {
  const std::string stream = "\x1b[1;1R\x1b[3;7R\x1b]11;rgb:1111/2222/3333\x1b\\\x1b[?1;2c";
  // Every way of cutting the stream in two gives the same replies.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    ReplyParser parser;
    parser.Feed(stream.substr(0, cut));
    parser.Feed(stream.substr(cut));
    // Finish() is not called here: the replies must be there as soon as their last byte has been
    // fed.
    EXPECT_EQ(parser.Replies().cursor_row, 3);
    ASSERT_TRUE(parser.Replies().background);
    EXPECT_EQ(parser.Replies().background->value, (TerminalColour{0x1111, 0x2222, 0x3333}));
    EXPECT_TRUE(parser.Replies().device_attributes);
    EXPECT_EQ(parser.Typed(), "");
  }
}

TEST(ReplyParser, WhatIsNoReplyStaysTyped) {
  struct Case {
    const char* name = "";
    std::string input;
    std::string typed;
  };
  // The sync reply with state 0 is still a reply and is taken out. Colour 99 is well formed but
  // outside the 16 colours, so its bytes stay in the typed text whole.
  const Case cases[] = {
      {.name = "Escape alone, at the end", .input = "\x1b", .typed = "\x1b"},
      {.name = "Alt-x", .input = "\x1bx", .typed = "\x1bx"},
      {.name = "a function key", .input = "\x1b[15~", .typed = "\x1b[15~"},
      {.name = "sync mode not known", .input = "\x1b[?2026;0$y", .typed = ""},
      {.name = "a palette reply for no colour we asked",
       .input = "\x1b]4;99;rgb:0/0/0\x07",
       .typed = "\x1b]4;99;rgb:0/0/0\x07"},
      {.name = "Ctrl-C and Ctrl-Z", .input = "\x03\x1a", .typed = "\x03\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyParser parser;
    parser.Feed(c.input);
    // A lone Escape could still be the start of a sequence until the input is known to have ended.
    parser.Finish();
    EXPECT_EQ(parser.Typed(), c.typed);
  }
  // A key that sends what a position report looks like (Shift-F3, Ctrl-F3) is a key,
  // before the report of the top left corner and after the answer alike.
  ReplyParser parser;
  // 1;2 comes before the 1;1 report and stays a key, 5;9 follows it and is taken as the position,
  // and 1;5 comes once the answer is in, so it is a key again.
  parser.Feed("\x1b[1;2R\x1b[1;1R\x1b[5;9R\x1b[1;5R");
  EXPECT_EQ(parser.Replies().cursor_row, 5);
  EXPECT_EQ(parser.Replies().cursor_column, 9);
  EXPECT_EQ(parser.Typed(), "\x1b[1;2R\x1b[1;5R");
  // The user's cursor at the top left corner too.
  ReplyParser corner;
  // The first report is the announcement and the second the answer, so neither is left as typed.
  corner.Feed("\x1b[1;1R\x1b[1;1R");
  EXPECT_EQ(corner.Replies().cursor_row, 1);
  EXPECT_EQ(corner.Typed(), "");
  // An unknown sync mode is reported, and is no sync.
  ReplyParser unknown;
  unknown.Feed("\x1b[?2026;0$y");
  EXPECT_EQ(unknown.Replies().sync_mode, 0);
  EXPECT_FALSE(unknown.Replies().SyncOutput());
}

}  // namespace
