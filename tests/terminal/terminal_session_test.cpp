// Whole shows of the program on a virtual clock, presented through the session to a test
// terminal: what the user's screen shows before, during and after, and what the terminal
// holds when the session has given it back.

#include "hosts/terminal/terminal_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "codepage/cp437.h"
#include "show/program.h"
#include "tests/support/test_pc.h"
#include "tests/terminal/terminal_expect.h"
#include "tests/terminal/virtual_terminal.h"
#include "vpc/parts/runtime.h"

namespace {

constexpr uint64_t kKeyAtUs = 6'000'000;  // during the scrolling message

// The real terminal as a test sees it: bytes go to a virtual terminal; input, events and
// drain are scripted.
class RecordingIo final : public TerminalIo {
 public:
  RecordingIo(VirtualTerminal& terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}

  void Write(std::string_view bytes) override {
    bytes_.append(bytes);
    ++writes_;
    terminal_.Feed(bytes);
    if (write_takes_us > 0) {
      static_cast<VirtualClock&>(clock_).AdvanceUs(write_takes_us);
    }
    if (after_write) {
      after_write();
    }
  }
  bool OutputDrained() override { return !drained || drained(); }
  bool InputPending() override { return clock_.NowUs() >= key_at_us; }
  TerminalSize Size() override { return size; }
  TerminalEvents TakeEvents() override { return events ? events() : TerminalEvents{}; }
  void SetRawMode(bool on) override { raw = on; }
  void StopProcess() override {
    ++stops;
    if (while_stopped) {
      while_stopped();
    }
  }
  void EndBySignal(int signal) override {
    ended_by = signal;
    if (at_end) {
      at_end();
    }
  }
  void SetCrashRestore(std::string_view bytes) override { crash_restore = bytes; }

  const std::string& Bytes() const { return bytes_; }
  int Writes() const { return writes_; }

  uint64_t key_at_us = kKeyAtUs;
  uint64_t write_takes_us = 0;
  TerminalSize size;
  std::function<bool()> drained;
  std::function<TerminalEvents()> events;
  std::function<void()> after_write;
  std::function<void()> while_stopped;
  std::function<void()> at_end;
  bool raw = true;
  int stops = 0;
  int ended_by = 0;
  std::string crash_restore;

 private:
  VirtualTerminal& terminal_;
  Clock& clock_;
  std::string bytes_;
  int writes_ = 0;
};

// A user whose terminal reports a palette of its own.
TerminalReplies PaletteReplies() {
  ReplyParser parser;
  std::string replies;
  for (int colour = 0; colour < 16; ++colour) {
    replies += "\x1b]4;" + std::to_string(colour) + ";rgb:" + std::to_string(10 + colour) + "/80/" +
               std::to_string(20 + colour) + "\x1b\\";
  }
  replies += "\x1b]10;rgb:d0/d0/d0\x1b\\\x1b]11;rgb:20/18/10\x1b\\";
  parser.Feed(replies);
  return parser.Replies();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// A row of the machine's screen as the terminal would print it.
std::string MachineRow(const Machine& machine, int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    text += cp437::kToUtf8[machine.CellAt(column, row).character].View();
  }
  return Trimmed(text);
}

struct Show {
  explicit Show(TerminalSize size = {}, MachineConfig config = {})
      : pc(std::move(config)), terminal(size.columns, size.rows), io(terminal, pc.clock) {
    io.size = size;
  }

  // The user's screen as a shell leaves it: `lines` printed, the cursor below them.
  void UserTyped(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      terminal.Feed(line + "\r\n");
    }
  }

  int Run(SessionSetup setup) {
    setup.size = io.size;
    session.emplace(pc.machine, io, std::move(setup));
    const ScopedHostHooks presenting(pc.machine.host_hooks, *session);
    return pc.machine.Run(&ProgramMain);
  }

  // Checks every frame the session sends against the machine at that moment.
  void CheckEveryFrame(ColourMode mode, int origin_column = 1, int origin_row = 1) {
    io.after_write = [this, mode, origin_column, origin_row] {
      if (terminal.alt_screen && !HasFailure()) {
        ++checked_frames;
        ExpectShows(terminal, FrameOf(pc.machine), mode, origin_column, origin_row);
      }
    };
  }
  static bool HasFailure() { return ::testing::Test::HasFailure(); }

  TestPc pc;
  VirtualTerminal terminal;
  RecordingIo io;
  std::optional<TerminalSession> session;
  int checked_frames = 0;
};

SessionSetup SessionWith(ColourMode mode = ColourMode::kTrueColour,
                         bool sync_output = false,
                         UserPalette palette = {}) {
  SessionSetup setup;
  setup.colour_mode = mode;
  setup.sync_output = sync_output;
  setup.palette = std::move(palette);
  return setup;
}

// The terminal as the user gets it back.
void ExpectGivenBack(const VirtualTerminal& terminal) {
  EXPECT_FALSE(terminal.alt_screen);
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_EQ(terminal.cursor_shape, 0);
  EXPECT_EQ(terminal.sync_depth, 0);
  EXPECT_EQ(terminal.unknown, 0) << terminal.last_unknown;
}

TEST(TerminalSession, WholeShowLeavesTheUsersScreenWithTheClosingLine) {
  MachineConfig config;
  config.cursor_column = 1;
  config.cursor_row = 4;
  Show show({.columns = 80, .rows = 25}, config);
  show.UserTyped({"user@host:~$ ls", "notes.txt", "user@host:~$ bbsad"});
  show.CheckEveryFrame(ColourMode::kTrueColour);
  const TerminalReplies replies = PaletteReplies();
  const int exit_code = show.Run(SessionWith(ColourMode::kTrueColour, true, UserPalette(replies)));
  ASSERT_EQ(exit_code, 0);
  EXPECT_GT(show.checked_frames, 100);

  const VirtualTerminal& terminal = show.terminal;
  ExpectGivenBack(terminal);
  // The user's own lines are untouched; the closing line stands where the cursor was, in
  // the terminal's colour 8 over its own background, and the cursor is below it.
  EXPECT_EQ(Trimmed(terminal.RowText(1)), "user@host:~$ ls");
  EXPECT_EQ(Trimmed(terminal.RowText(2)), "notes.txt");
  EXPECT_EQ(Trimmed(terminal.RowText(3)), "user@host:~$ bbsad");
  const std::string closing = MachineRow(show.pc.machine, 4);
  ASSERT_FALSE(closing.empty());
  EXPECT_EQ(Trimmed(terminal.RowText(4)), closing);
  EXPECT_EQ(terminal.At(1, 4).foreground, TermColour::Indexed(8));
  EXPECT_EQ(terminal.At(1, 4).background, TermColour{});
  EXPECT_EQ(Trimmed(terminal.RowText(5)), "");
  EXPECT_EQ(terminal.cursor_column, 1);
  EXPECT_EQ(terminal.cursor_row, 5);
  // The user's palette is back exactly as reported.
  for (int colour = 0; colour < 16; ++colour) {
    if (terminal.palette.count(colour) != 0) {
      EXPECT_EQ(terminal.palette.at(colour), replies.palette[colour]->colour_text) << colour;
    }
  }
  EXPECT_EQ(terminal.foreground_text, "rgb:d0/d0/d0");
  EXPECT_EQ(terminal.background_text, "rgb:20/18/10");
  // The key is still waiting: the session typed a stand-in and never read the real one.
  EXPECT_TRUE(show.pc.machine.keyboard.KeyWaiting());
  EXPECT_EQ(show.pc.machine.keyboard.Peek(), TerminalSession::kPlaceholderKey);

  // The fades ran on the user's palette: down to black before the show took the screen,
  // up again after the screen came back. During the show the palette is left alone.
  const std::string& bytes = show.io.Bytes();
  const size_t enter = bytes.find("\x1b[?1049h");
  const size_t leave = bytes.find("\x1b[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[?1049h", enter + 1), std::string::npos);
  const std::string before = bytes.substr(0, enter);
  const std::string during = bytes.substr(enter, leave - enter);
  const std::string after = bytes.substr(leave);
  EXPECT_NE(before.find("\x1b]10;rgb:0000/0000/0000\x1b\\"), std::string::npos);
  EXPECT_NE(before.find("\x1b]4;12;rgb:0000/0000/0000\x1b\\"), std::string::npos);
  EXPECT_EQ(during.find("\x1b]"), std::string::npos);
  EXPECT_NE(after.find("\x1b]4;12;rgb:22/80/32\x1b\\"), std::string::npos);
  // The closing line went out before the fade-in brought it up from black.
  const size_t closing_at = after.find("\x1b[0;90;49m");
  ASSERT_NE(closing_at, std::string::npos);
  EXPECT_LT(closing_at, after.find("\x1b]10;"));
  // Each frame is held together for the terminal.
  EXPECT_EQ(bytes.substr(0, 8), "\x1b[?2026h");
  EXPECT_EQ(terminal.sync_depth, 0);
  // Never faster than the display.
  const uint64_t frames_at_most = show.pc.clock.NowUs() / TerminalSession::kFrameIntervalUs + 2;
  EXPECT_LE(show.session->FramesSent(), frames_at_most);
  EXPECT_GT(show.session->FramesDropped(), 0U);  // the strobe's 5 ms waits are too quick
  // Nothing about the show is left for a crash to undo.
  EXPECT_EQ(show.io.crash_restore, "");
  EXPECT_FALSE(std::filesystem::exists(show.pc.PathOf("tempmod.mod")));
}

// A crash may come between any two writes: what the session has left for it to write
// gives the user's terminal back from there, as the end would, palette and all.
TEST(TerminalSession, TheCrashRestoreGivesTheTerminalBackAtEveryMoment) {
  Show show({.columns = 80, .rows = 25});
  const TerminalReplies replies = PaletteReplies();
  int moments = 0;
  int in_show = 0;
  show.io.after_write = [&] {
    if (::testing::Test::HasFailure()) {
      return;
    }
    ++moments;
    in_show += show.terminal.alt_screen ? 1 : 0;
    VirtualTerminal crashed = show.terminal;
    crashed.Feed(show.io.crash_restore);
    EXPECT_FALSE(crashed.alt_screen);
    EXPECT_TRUE(crashed.cursor_visible);
    EXPECT_EQ(crashed.cursor_shape, 0);
    EXPECT_LE(crashed.sync_depth, 0) << "ended, also when a frame was cut short";
    EXPECT_EQ(crashed.unknown, 0) << crashed.last_unknown;
    for (int colour = 0; colour < 16; ++colour) {
      if (crashed.palette.count(colour) != 0) {
        EXPECT_EQ(crashed.palette.at(colour), replies.palette[colour]->colour_text) << colour;
      }
    }
  };
  ASSERT_EQ(show.Run(SessionWith(ColourMode::kTrueColour, true, UserPalette(replies))), 0);
  EXPECT_GT(moments, 100);
  EXPECT_GT(in_show, 50);
}

TEST(TerminalSession, ClosingLineFromTheBottomRightCornerStillReachesTheUser) {
  // The closing line's first character fills the last cell and scrolls the screen at once:
  // the hand-back must be seen before that character, not after it.
  MachineConfig config;
  config.cursor_column = 80;
  config.cursor_row = 25;
  Show show({.columns = 80, .rows = 25}, config);
  show.UserTyped({"user@host:~$ bbsad"});
  const int exit_code =
      show.Run(SessionWith(ColourMode::kTrueColour, false, UserPalette(TerminalReplies{})));
  ASSERT_EQ(exit_code, 0);
  ExpectGivenBack(show.terminal);
  const std::string& bytes = show.io.Bytes();
  const size_t leave = bytes.find("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos) << "the main screen came back";
  EXPECT_NE(bytes.find("\x1b[0;90;49m", leave), std::string::npos)
      << "the closing line went to the user's screen";
}

TEST(TerminalSession, LargerTerminalShowsTheScreenCentredIn256Colours) {
  Show show({.columns = 120, .rows = 40});
  show.CheckEveryFrame(ColourMode::kIndexed256, 21, 8);
  ASSERT_EQ(show.Run(SessionWith(ColourMode::kIndexed256)), 0);
  EXPECT_GT(show.checked_frames, 100);
  ExpectGivenBack(show.terminal);
  const std::string& bytes = show.io.Bytes();
  // No truecolor, no palette sets (nothing was reported), no sync (not offered).
  EXPECT_EQ(bytes.find("38;2;"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
  EXPECT_EQ(bytes.find("2026"), std::string::npos);
  // Indexed colours of the show stay off the user's 16, which belong to the user.
  const std::regex indexed("[34]8;5;([0-9]+)");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), indexed);
       it != std::sregex_iterator(); ++it) {
    ASSERT_GE(std::stoi((*it)[1]), 16) << it->str();
  }
  EXPECT_EQ(Trimmed(show.terminal.RowText(1)), MachineRow(show.pc.machine, 1));
}

// A failed delete stops the program with its palette black and its cursor hidden; the
// user's terminal gets its own palette and a visible cursor back all the same.
TEST(TerminalSession, AFailedDeleteAtTheEndStillGivesTheUsersPaletteAndCursorBack) {
  MachineConfig config;
  config.cursor_column = 1;
  config.cursor_row = 2;
  Show show({}, config);
  show.pc.machine.files.FailOperation(DosOperation::kDelete, DosError::kAccessDenied);
  show.UserTyped({"$ bbsad"});
  const TerminalReplies replies = PaletteReplies();
  const int exit_code = show.Run(SessionWith(ColourMode::kTrueColour, false, UserPalette(replies)));
  EXPECT_EQ(exit_code, 5);
  EXPECT_FALSE(show.pc.machine.bios.Cursor().Visible()) << "the virtual PC keeps its state";
  EXPECT_EQ(show.pc.machine.dac.TextColour(7), DacColour{});
  ExpectGivenBack(show.terminal);
  const std::string report = MachineRow(show.pc.machine, 3);
  EXPECT_EQ(report.substr(0, 18), "Runtime error 005 ");
  EXPECT_EQ(Trimmed(show.terminal.RowText(3)), report) << "under the closing line";
  for (int colour = 0; colour < 16; ++colour) {
    if (show.terminal.palette.count(colour) != 0) {
      EXPECT_EQ(show.terminal.palette.at(colour), replies.palette[colour]->colour_text) << colour;
    }
  }
  EXPECT_EQ(show.terminal.foreground_text, "rgb:d0/d0/d0");
}

TEST(TerminalSession, RunErrorReportIsLeftForTheUser) {
  MachineConfig config;
  config.cursor_column = 1;
  config.cursor_row = 2;
  Show show({}, config);
  std::filesystem::create_directory(show.pc.PathOf("tempmod.mod"));
  show.UserTyped({"$ bbsad"});
  const TerminalReplies replies = PaletteReplies();
  const int exit_code = show.Run(SessionWith(ColourMode::kTrueColour, false, UserPalette(replies)));
  EXPECT_EQ(exit_code, 5);
  ExpectGivenBack(show.terminal);
  EXPECT_EQ(Trimmed(show.terminal.RowText(1)), "$ bbsad");
  const std::string report = MachineRow(show.pc.machine, 2);
  EXPECT_EQ(report.substr(0, 18), "Runtime error 005 ");
  EXPECT_EQ(Trimmed(show.terminal.RowText(2)), report);
  // Written in the user's own colours, with the cursor on the next line.
  EXPECT_EQ(show.terminal.At(1, 2).foreground, TermColour{});
  EXPECT_EQ(show.terminal.cursor_row, 3);
  // The show never took the screen, and the palette never moved.
  EXPECT_EQ(show.io.Bytes().find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(show.io.Bytes().find("\x1b]"), std::string::npos);
}

TEST(TerminalSession, SuspendGivesTheTerminalBackAndContinueRedraws) {
  Show show;
  const TerminalReplies replies = PaletteReplies();
  bool sent = false;
  show.io.events = [&] {
    TerminalEvents events;
    if (!sent && show.session->State() == TerminalSession::Screen::kShow &&
        show.pc.clock.NowUs() > 3'000'000) {
      sent = true;
      events.suspend = true;
    }
    return events;
  };
  bool checked_stop = false;
  show.io.while_stopped = [&] {
    // Stopped: the user has the main screen, palette and modes back.
    ExpectGivenBack(show.terminal);
    EXPECT_FALSE(show.io.raw);
    for (const auto& [colour, colour_text] : show.terminal.palette) {
      EXPECT_EQ(colour_text, replies.palette[colour]->colour_text);
    }
    EXPECT_EQ(show.terminal.foreground_text, "rgb:d0/d0/d0");
    // The shell writes over the screen meanwhile.
    show.terminal.Feed("\r\n[1]+  Stopped   bbsad\r\n$ fg\r\n");
    checked_stop = true;
  };
  int redraw_checks = 0;
  show.io.after_write = [&] {
    if (checked_stop && show.terminal.alt_screen && redraw_checks < 3 && !Show::HasFailure()) {
      ++redraw_checks;
      EXPECT_TRUE(show.io.raw);
      ExpectShows(show.terminal, FrameOf(show.pc.machine), ColourMode::kTrueColour, 1, 1);
    }
  };
  ASSERT_EQ(show.Run(SessionWith(ColourMode::kTrueColour, false, UserPalette(replies))), 0);
  EXPECT_TRUE(checked_stop);
  EXPECT_EQ(show.io.stops, 1);
  EXPECT_EQ(redraw_checks, 3);
  ExpectGivenBack(show.terminal);
}

TEST(TerminalSession, TerminateSignalGivesTheTerminalBackBeforeEnding) {
  Show show;
  const TerminalReplies replies = PaletteReplies();
  show.io.events = [&] {
    TerminalEvents events;
    if (show.pc.clock.NowUs() > 2'000'000) {
      events.terminate = 15;
    }
    return events;
  };
  bool checked = false;
  show.io.at_end = [&] {
    ExpectGivenBack(show.terminal);
    EXPECT_FALSE(show.io.raw);
    for (const auto& [colour, colour_text] : show.terminal.palette) {
      EXPECT_EQ(colour_text, replies.palette[colour]->colour_text);
    }
    checked = true;
    // The process would end here; the machine's program end stands in for it.
    throw ProgramEnd{128 + 15};
  };
  show.Run(SessionWith(ColourMode::kTrueColour, false, UserPalette(replies)));
  EXPECT_TRUE(checked);
  EXPECT_EQ(show.io.ended_by, 15);
}

TEST(TerminalSession, ResizeRedrawsCentred) {
  Show show({.columns = 120, .rows = 40});
  show.io.size = {.columns = 80, .rows = 25};
  int origin_column = 1;
  int origin_row = 1;
  bool resized = false;
  show.io.events = [&] {
    TerminalEvents events;
    if (!resized && show.pc.clock.NowUs() > 4'000'000) {
      resized = true;
      events.resized = true;
      show.io.size = {.columns = 120, .rows = 40};
      origin_column = 21;
      origin_row = 8;
    }
    return events;
  };
  int checks = 0;
  show.io.after_write = [&] {
    if (show.terminal.alt_screen && resized && !Show::HasFailure()) {
      ++checks;
      ExpectShows(show.terminal, FrameOf(show.pc.machine), ColourMode::kTrueColour, origin_column,
                  origin_row);
    }
  };
  ASSERT_EQ(show.Run(SessionWith()), 0);
  EXPECT_GT(checks, 10);
}

// However slow the terminal, the show keeps to its clock: frames are dropped instead.
TEST(TerminalSession, SlowTerminalLosesFramesNotTime) {
  auto end_time = [](uint64_t write_takes_us, bool busy) {
    Show show;
    show.io.write_takes_us = write_takes_us;
    int calls = 0;
    if (busy) {
      show.io.drained = [&calls] { return ++calls % 4 == 0; };
    }
    EXPECT_EQ(show.Run(SessionWith()), 0);
    ExpectGivenBack(show.terminal);
    return std::pair{show.pc.clock.NowUs(), show.session->FramesSent()};
  };
  const auto [fast_end, fast_frames] = end_time(0, false);
  const auto [slow_end, slow_frames] = end_time(20'000, false);
  const auto [busy_end, busy_frames] = end_time(0, true);
  EXPECT_LT(slow_frames, fast_frames);
  EXPECT_LT(busy_frames, fast_frames);
  EXPECT_EQ(busy_end, fast_end);
  // The slow run ends late only by the frame written in its last wait and the last frame.
  EXPECT_LE(slow_end, fast_end + 2 * 20'000);
}

TEST(TerminalSession, CursorFollowsTheVirtualShape) {
  Show show;
  std::vector<std::pair<bool, int>> looks;  // visible, shape, at each change
  show.io.after_write = [&] {
    const std::pair<bool, int> look{show.terminal.cursor_visible, show.terminal.cursor_shape};
    if (looks.empty() || looks.back() != look) {
      looks.push_back(look);
    }
  };
  ASSERT_EQ(show.Run(SessionWith()), 0);
  // Hidden through the show, an underline once the program shows it again, the user's
  // own shape and a visible cursor at the end.
  const std::vector<std::pair<bool, int>> expected = {{false, 0}, {true, 3}, {true, 0}};
  EXPECT_EQ(looks, expected);
}

}  // namespace
