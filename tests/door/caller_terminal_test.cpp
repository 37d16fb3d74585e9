/*
 * Replays scripted answers through a TerminalProbe and checks what it concluded about the
 * terminal, what it sent and which bytes it passed on as keys. The Probe helper runs the calls in
 * their order: Opening, Feed for each read, Done, Finish, Result. A table covers silence, answers
 * cut between reads and malformed sequences, and a second test looks at the questions sent. The
 * last test parses flag values into TerminalOverrides and lays them over a terminal's own answers.
 */
#include "hosts/door/caller_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Probed {
  CallerTerminal terminal;
  std::string sent;  // the opening and every reply
  // Bytes that proved to be no part of an answer, in the order they came, with those Finish hands
  // over.
  std::string keys;
  bool done = false;
};

Probed Probe(bool telnet, const std::vector<std::string>& reads) {
  TerminalProbe probe(telnet);
  Probed result;
  result.sent = probe.Opening();
  for (const std::string& read : reads) {
    // Feed adds to both strings: further questions to the terminal go to sent, the caller's typing
    // to keys.
    probe.Feed(read, result.sent, result.keys);
  }
  // Taken before Finish, so it tells whether the answers alone completed the probe.
  result.done = probe.Done();
  // An ESC at the end of a read may open an answer, so it is held back until more bytes come.
  // Finish ends that wait, which is how a lone last Escape becomes a key.
  probe.Finish(result.keys);
  result.terminal = probe.Result();
  return result;
}

// 67;84;101;114;109 are the character codes of "CTerm"; 1;332 is its version.
const std::string kCtermDa = "\x1b[=67;84;101;114;109;1;332c";
// The length is explicit because the NUL bytes would otherwise end the string early. Width is
// 0x0050 = 80 and height 0x0018 = 24.
const std::string kNaws80x24 = std::string("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9);
const std::string kTtype = std::string("\xff\xfa\x18\x00syncterm\xff\xf0", 14);

TEST(TerminalProbe, LearnsWhatEachTerminalSays) {
  struct Case {
    const char* name;
    bool telnet;
    std::vector<std::string> reads;
    TerminalKind kind;
    // Stays 25 unless a telnet window size with a height above 0 arrives.
    int rows;
    // The flag done is separate from the kind: the look-alike without version numbers finishes the
    // probe, yet its kind stays kAnsi.
    bool ice, fonts, palette, ansi_music, done;
    std::string keys;
  };
  const Case cases[] = {
      {"silence: plain ANSI, 25 rows assumed",
       false,
       {},
       TerminalKind::kAnsi,
       25,
       false,
       false,
       false,
       false,
       false,
       ""},
      {"a VT answer",
       false,
       {"\x1b[?1;2c"},
       TerminalKind::kVt,
       25,
       false,
       false,
       false,
       false,
       true,
       ""},
      {"CTerm with its features and font state",
       false,
       {kCtermDa, "\x1b[<0;1;2;3;4;5;6c", "\x1b[=1;43;99;0;0;0;0n"},
       TerminalKind::kCterm,
       25,
       true,
       true,
       true,
       true,
       true,
       ""},
      {"CTerm that cannot take fonts (a text console)",
       false,
       {kCtermDa + "\x1b[<0;3c\x1b[=1;43;99;0;0;0;0n"},
       TerminalKind::kCterm,
       25,
       false,
       false,
       true,
       true,
       true,
       ""},
      {"CTerm cut by every read, keys around it",
       true,
       {"a\x1b", "[=67;84;1", "01;114;109;1;3", "32cb", kNaws80x24.substr(0, 4),
        kNaws80x24.substr(4), kTtype, "\x1b[<0;1;2;3;5c", "\x1b[=1;43;99;0;0;0;0n"},
       TerminalKind::kCterm,
       24,
       true,
       true,
       true,
       true,
       true,
       "ab"},
      {"telnet refusing both options",
       true,
       {"\xff\xfc\x1f\xff\xfc\x18\x1b[?62c"},
       TerminalKind::kVt,
       25,
       false,
       false,
       false,
       false,
       true,
       ""},
      {"an arrow key and Escape are keys",
       false,
       {"\x1b[A", "\x1b"},
       TerminalKind::kAnsi,
       25,
       false,
       false,
       false,
       false,
       false,
       "\x1b[A\x1b"},
      {"a CTerm look-alike with too few numbers is VT at most",
       false,
       {"\x1b[=67;84;101;114;109c"},
       TerminalKind::kAnsi,
       25,
       false,
       false,
       false,
       false,
       true,
       ""},
      {"a window of 0 rows is no size",
       true,
       {std::string("\xff\xfa\x1f\x00\x50\x00\x00\xff\xf0", 9)},
       TerminalKind::kAnsi,
       25,
       false,
       false,
       false,
       false,
       false,
       ""},
      {"an overlong sequence is keys, not a hang",
       false,
       {"\x1b[=" + std::string(100, '1') + "c"},
       TerminalKind::kAnsi,
       25,
       false,
       false,
       false,
       false,
       false,
       "\x1b[=" + std::string(100, '1') + "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Probed p = Probe(c.telnet, c.reads);
    EXPECT_EQ(p.terminal.kind, c.kind);
    EXPECT_EQ(p.terminal.rows, c.rows);
    EXPECT_EQ(p.terminal.ice, c.ice);
    EXPECT_EQ(p.terminal.fonts, c.fonts);
    EXPECT_EQ(p.terminal.palette, c.palette);
    EXPECT_EQ(p.terminal.music.ansi, c.ansi_music);
    EXPECT_EQ(p.done, c.done);
    EXPECT_EQ(p.keys, c.keys);
  }
}

TEST(TerminalProbe, AsksCtermMoreAndTelnetItsOptions) {
  const Probed p =
      Probe(true, {kCtermDa, kNaws80x24, kTtype, "\x1b[<0;1;2;3;5c", "\x1b[=1;43;99;44;0;0;0n"});
  // DO window size, DO terminal type, then the request to send the type, all before the client has
  // agreed to either option.
  EXPECT_EQ(p.sent.substr(0, 12),
            std::string("\xff\xfd\x1f\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0", 12));
  EXPECT_NE(p.sent.find("\x1b[c"), std::string::npos);
  EXPECT_NE(p.sent.find("\x1b[<c"), std::string::npos);
  EXPECT_NE(p.sent.find("\x1b[=1n"), std::string::npos);
  EXPECT_EQ(p.terminal.name, "syncterm");
  EXPECT_EQ(p.terminal.columns, 80);
  EXPECT_TRUE(p.terminal.size_reported);
  EXPECT_EQ(p.terminal.revision_minor, 332);
  EXPECT_TRUE(p.terminal.music.audio);
  // From the font state reply 1;43;99;44: the second number is the first slot, the fourth the font
  // in use.
  EXPECT_EQ(p.terminal.first_font_slot, 43);
  EXPECT_EQ(p.terminal.font_in_use, 44);
  EXPECT_EQ(p.terminal.Describe(),
            "caller's terminal: CTerm 1.332 \"syncterm\", 80x24 (reported); iCE colours, "
            "fonts, palette, audio, ANSI music");
  // Without a CTerm answer nothing more is asked.
  EXPECT_EQ(Probe(false, {"\x1b[?1;2c"}).sent, "\x1b[c");
}

TEST(TerminalOverrides, FlagsParseAndTakeThePlaceOfAnswers) {
  TerminalOverrides o;
  std::string error;
  EXPECT_TRUE(o.ParseMusic("audio,ansi", error));
  // Audio comes first and ANSI music second, and each parse replaces the earlier choice instead of
  // adding to it.
  EXPECT_EQ(o.music, (MusicKinds{true, true}));
  EXPECT_TRUE(o.ParseMusic("none", error));
  EXPECT_EQ(o.music, (MusicKinds{false, false}));
  EXPECT_TRUE(o.ParseMusic("ansi", error));
  EXPECT_TRUE(o.ParseRows("24", error));
  EXPECT_TRUE(o.ParseIce("off", error));
  EXPECT_TRUE(o.ParseTerminal("cterm", error));
  CallerTerminal plain;
  plain.name = "ansi-bbs";
  const CallerTerminal t = ApplyOverrides(plain, o);
  EXPECT_EQ(t.kind, TerminalKind::kCterm);
  EXPECT_EQ(t.rows, 24);
  EXPECT_FALSE(t.ice);
  // No flag here names fonts, so they come with the cterm override, while the ice flag is applied
  // on its own.
  EXPECT_TRUE(t.fonts);
  EXPECT_EQ(t.music, (MusicKinds{false, true}));
  EXPECT_EQ(t.name, "ansi-bbs");

  struct Bad {
    // A pointer to member lets one loop run the different parsers, which share this signature.
    bool (TerminalOverrides::*parse)(std::string_view, std::string&);
    const char* value;
  };
  for (const Bad& bad :
       {Bad{&TerminalOverrides::ParseMusic, "audio,"}, Bad{&TerminalOverrides::ParseMusic, "midi"},
        Bad{&TerminalOverrides::ParseMusic, ""}, Bad{&TerminalOverrides::ParseRows, "0"},
        Bad{&TerminalOverrides::ParseRows, "24x"}, Bad{&TerminalOverrides::ParseIce, "yes"},
        Bad{&TerminalOverrides::ParseTerminal, "syncterm"}}) {
    SCOPED_TRACE(bad.value);
    // Otherwise a message left by the previous value could meet the checks below.
    error.clear();
    EXPECT_FALSE((o.*bad.parse)(bad.value, error));
    EXPECT_NE(error.find(bad.value), std::string::npos);
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
