// The built bbsad in real terminals: detached tmux panes, each on a tmux server of its own,
// with a shell in them the way a user runs the show. The screens are read back with
// capture-pane at chosen moments. Nothing here is timed: every wait is a poll for a screen
// with a generous limit, and a limit reached fails the test.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/terminal/tmux_pane.h"
#include "tests/terminal/virtual_terminal.h"

namespace {

namespace fs = std::filesystem;

using tmux_pane::CommandResult;
using tmux_pane::kIdlePrompt;
using tmux_pane::kPatience;
using tmux_pane::kPrompt;
using tmux_pane::Pane;
using tmux_pane::Quoted;
using tmux_pane::ReadFile;
using tmux_pane::RunCommand;
using tmux_pane::RunDirectory;
using tmux_pane::Trimmed;

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

const std::string kShade = "\u2591";

// The shade screen: 24 rows of shade, then a bottom row of `column - 1` shades, where
// `column` is where the user's cursor stood.
bool ShowsShadeScreen(const std::vector<std::string>& rows,
                      int origin_column,
                      int origin_row,
                      int column) {
  const std::string margin(static_cast<size_t>(origin_column - 1), ' ');
  for (int row = 0; row < 24; ++row) {
    if (rows[static_cast<size_t>(origin_row - 1 + row)] != margin + Repeat(kShade, 80)) {
      return false;
    }
  }
  return Trimmed(rows[static_cast<size_t>(origin_row - 1 + 24)]) ==
         Trimmed(margin + Repeat(kShade, column - 1));
}

// Row 22 of the show's screen, its columns 1-79.
std::string MessageRow(const std::vector<std::string>& rows, int origin_column, int origin_row) {
  std::string row = rows[static_cast<size_t>(origin_row - 1 + 21)];
  row = row.substr(std::min(row.size(), static_cast<size_t>(origin_column - 1)));
  row.resize(79, ' ');
  return row;
}

bool ShiftedLeft(const std::string& earlier, const std::string& later) {
  for (size_t k = 1; k <= 20; ++k) {
    if (later != earlier && later.substr(0, 79 - k) == earlier.substr(k, 79 - k)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> RowsOf(const VirtualTerminal& terminal) {
  std::vector<std::string> rows;
  for (int row = 1; row <= terminal.Rows(); ++row) {
    rows.push_back(terminal.RowText(row));
  }
  return rows;
}

bool IsAdvertUp(const std::vector<std::string>& rows, int origin_row) {
  // The dial-in number (row 13) and the subtitle (row 8) are on the advert alone, and rows
  // 22 (the message's) and 24 hold no shade, so a capture taken while the strobe's last
  // shade screen gave way to the advert does not count.
  auto row = [&](int number) { return rows[static_cast<size_t>(origin_row - 2 + number)]; };
  return row(13).find("(555)555-0142") != std::string::npos &&
         row(8).find("b u l l e t i n") != std::string::npos &&
         row(22).find(kShade) == std::string::npos && row(24).find(kShade) == std::string::npos;
}

bool WaitForAdvert(const Pane& pane) {
  return pane.WaitForRows([](const std::vector<std::string>& rows) { return IsAdvertUp(rows, 1); });
}

// Every lit cell of the show's screen in `row`, columns `first`-`last`, is in `colour`.
void ExpectLitCellsIn(const VirtualTerminal& terminal,
                      int origin_column,
                      int origin_row,
                      int row,
                      int first,
                      int last,
                      const TermColour& colour) {
  int lit = 0;
  for (int column = first; column <= last; ++column) {
    const TermCell& cell = terminal.At(origin_column - 1 + column, origin_row - 1 + row);
    if (cell.character != U' ') {
      ++lit;
      EXPECT_EQ(cell.foreground, colour) << "row " << row << " column " << column;
    }
  }
  EXPECT_GT(lit, 0) << "row " << row;
}

// The libraries mapped into the show running `program` in `directory` (found by its
// program and its current directory, so that no one else's run is looked at); empty when
// it is not running.
std::string MappedLibraries(const fs::path& program, const fs::path& directory) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::error_code gone;
    if (fs::read_symlink(entry.path() / "exe", gone) == fs::canonical(program, gone) &&
        fs::read_symlink(entry.path() / "cwd", gone) == fs::canonical(directory, gone)) {
      return ReadFile(entry.path() / "maps");
    }
  }
  return "";
}

// Whether this machine has a way to play sound at all: a sound server's socket, a card, a
// driver named for SDL. Only where it has none must a show load nothing for sound.
bool MachineMayPlaySound() {
  for (const char* name : {"SDL_AUDIODRIVER", "PULSE_SERVER", "PULSE_RUNTIME_PATH",
                           "PIPEWIRE_RUNTIME_DIR", "AUDIODEV"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      return true;
    }
  }
  std::vector<std::string> places = {"/dev/snd", "/dev/dsp", "/var/run/pulse/native",
                                     "/run/user/" + std::to_string(::getuid()) + "/pulse/native",
                                     "/run/user/" + std::to_string(::getuid()) + "/pipewire-0"};
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
    places.push_back(std::string(xdg) + "/pulse/native");
    places.push_back(std::string(xdg) + "/pipewire-0");
  }
  return std::any_of(places.begin(), places.end(),
                     [](const std::string& place) { return fs::exists(place); });
}

struct Layout {
  const char* program = BBSAD_PROGRAM;
  int columns = 80;
  int rows = 25;
  bool truecolor = true;
  int origin_column = 1;
  int origin_row = 1;
};

// A whole show as a user sees it, from the command to the next prompt.
void RunWholeShow(const Layout& layout) {
  RunDirectory directory;
  Pane pane(layout.columns, layout.rows, directory.path, layout.truecolor);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; echo 'my own line'; stty -g > before.txt");
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("my own line\n" + std::string(kIdlePrompt)) != std::string::npos;
  }));
  // The prompt leaves the cursor after "abc", column 4, before the show starts.
  pane.Line(std::string("printf abc; ") + layout.program +
            "; echo \"exit=$?\"; stty -g > after.txt");

  // The shade screen, with three shades on its bottom row for the cursor's column 4.
  EXPECT_TRUE(pane.WaitForRows([&](const std::vector<std::string>& rows) {
    return ShowsShadeScreen(rows, layout.origin_column, layout.origin_row, 4);
  })) << pane.Text();

  // The advert, in its colours, once the strobe is over and the message has come in.
  VirtualTerminal colours(1, 1);
  ASSERT_TRUE(pane.WaitForRows([&](const std::vector<std::string>& rows) {
    if (!IsAdvertUp(rows, layout.origin_row) ||
        Trimmed(MessageRow(rows, layout.origin_column, layout.origin_row)).size() < 10) {
      return false;
    }
    colours = pane.Colours();
    return IsAdvertUp(RowsOf(colours), layout.origin_row);  // that capture too
  })) << pane.Text();
  auto colour = [&](uint8_t r, uint8_t g, uint8_t b, int index) {
    return layout.truecolor ? TermColour::Rgb(r, g, b) : TermColour::Indexed(index);
  };
  const TermColour light_red = colour(255, 85, 85, 203);
  const TermColour light_green = colour(85, 255, 85, 83);
  const TermColour yellow = colour(255, 255, 85, 227);
  const TermColour white = colour(255, 255, 255, 231);
  ExpectLitCellsIn(colours, layout.origin_column, layout.origin_row, 3, 5, 75, white);
  ExpectLitCellsIn(colours, layout.origin_column, layout.origin_row, 13, 34, 46, yellow);
  ExpectLitCellsIn(colours, layout.origin_column, layout.origin_row, 14, 34, 52, light_green);
  ExpectLitCellsIn(colours, layout.origin_column, layout.origin_row, 20, 25, 63, light_red);

  // The message moves left along row 22, in light red.
  std::string earlier;
  ASSERT_TRUE(pane.WaitForRows([&](const std::vector<std::string>& rows) {
    // Not a shade screen of the strobe's last passes, whose row 22 is full too.
    earlier = MessageRow(rows, layout.origin_column, layout.origin_row);
    return IsAdvertUp(rows, layout.origin_row) && Trimmed(earlier).size() > 20;
  }));
  std::string later;
  EXPECT_TRUE(pane.WaitForRows([&](const std::vector<std::string>& rows) {
    later = MessageRow(rows, layout.origin_column, layout.origin_row);
    return ShiftedLeft(earlier, later);
  })) << "["
      << earlier << "] then [" << later << "]\n"
      << pane.Text();
  ExpectLitCellsIn(pane.Colours(), layout.origin_column, layout.origin_row, 22, 1, 79, light_red);

  // With nothing here to hear it, the music's libraries were never loaded: neither
  // libopenmpt nor SDL and the sound server's libraries behind it.
  if (!MachineMayPlaySound()) {
    const std::string maps = MappedLibraries(layout.program, directory.path);
    EXPECT_NE(maps, "") << "the show was not found running";
    for (const char* library : {"libopenmpt", "libSDL2", "libpulse", "libasound"}) {
      EXPECT_EQ(maps.find(library), std::string::npos) << library;
    }
  }

  // A key ends it; the user's screen comes back with the closing line where the cursor
  // was, and the key reaches the shell's next prompt.
  pane.Keys("x");
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("exit=") != std::string::npos &&
           text.find(std::string(kPrompt) + "x") != std::string::npos;
  })) << pane.Text();
  const std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(rows[0], "my own line");
  EXPECT_EQ(rows[1].substr(0, std::string(kPrompt).size()), kPrompt);
  EXPECT_NE(rows[1].find("printf abc"), std::string::npos);
  // The command line may wrap in a narrow pane; the closing line follows it.
  size_t closing_row = 2;
  while (closing_row < rows.size() && rows[closing_row].substr(0, 3) != "abc") {
    ++closing_row;
  }
  ASSERT_LT(closing_row, rows.size()) << pane.Text();
  const std::string closing = Trimmed(rows[closing_row]).substr(3);
  EXPECT_EQ(closing.size(), 37U) << rows[closing_row];
  const VirtualTerminal after = pane.Colours();
  EXPECT_EQ(after.At(4, static_cast<int>(closing_row) + 1).foreground, TermColour::Indexed(8));
  EXPECT_EQ(rows[closing_row + 1], "exit=0");
  EXPECT_EQ(Trimmed(rows[closing_row + 2]), std::string(kPrompt) + "x");

  EXPECT_FALSE(fs::exists(directory.path / "tempmod.mod"));
  ASSERT_TRUE(pane.WaitForText([&](const std::string&) {
    return fs::exists(directory.path / "after.txt") &&
           !ReadFile(directory.path / "after.txt").empty();
  }));
  EXPECT_EQ(ReadFile(directory.path / "before.txt"), ReadFile(directory.path / "after.txt"));
}

TEST(TmuxShow, WholeShowIn80x25Truecolor) {
  RunWholeShow(Layout{});
}

TEST(TmuxShow, WholeShowIn120x40CentredIn256Colours) {
  RunWholeShow(
      Layout{.columns = 120, .rows = 40, .truecolor = false, .origin_column = 21, .origin_row = 8});
}

// The build for a bare server: its own replayer, no sound output, only the C library.
TEST(TmuxShow, WholeShowOfTheServerBuild) {
  RunWholeShow(Layout{.program = BBSAD_SERVER_PROGRAM});
}

TEST(TmuxShow, RunErrorIsReportedAndTheTerminalStaysUsable) {
  RunDirectory directory;
  fs::create_directory(directory.path / "tempmod.mod");
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; stty -g > before.txt; " + std::string(BBSAD_PROGRAM) +
            "; echo \"exit=$?\"; stty -g > after.txt");
  ASSERT_TRUE(pane.WaitForExit()) << pane.Text();
  const std::vector<std::string> rows = pane.Rows();
  // clear has left the report on the top row.
  EXPECT_EQ(rows[0].substr(0, 21), "Runtime error 005 at ") << pane.Text();
  EXPECT_EQ(rows[1], "exit=5");
  // The virtual cursor stayed hidden at the stop; the real one is back, on the main screen.
  EXPECT_EQ(Trimmed(pane.Tmux("display-message -p -t 0 '#{alternate_on}'").output), "0");
  EXPECT_EQ(Trimmed(pane.Tmux("display-message -p -t 0 '#{cursor_flag}'").output), "1");
  pane.Line("echo still $((6 * 7))");
  EXPECT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("still 42") != std::string::npos;
  })) << pane.Text();
  EXPECT_EQ(ReadFile(directory.path / "before.txt"), ReadFile(directory.path / "after.txt"));
  EXPECT_TRUE(fs::is_directory(directory.path / "tempmod.mod"));
}

TEST(TmuxShow, TooSmallATerminalIsRefusedBeforeAnythingChanges) {
  RunDirectory directory;
  Pane pane(79, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; echo before; " + std::string(BBSAD_PROGRAM) + " 2> err.txt; echo \"exit=$?\"");
  ASSERT_TRUE(pane.WaitForExit()) << pane.Text();
  const std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(rows[0], "before");
  EXPECT_EQ(rows[1], "exit=69");
  EXPECT_NE(ReadFile(directory.path / "err.txt").find("at least 80 by 25"), std::string::npos);
  EXPECT_FALSE(fs::exists(directory.path / "tempmod.mod"));
}

TEST(TmuxShow, OutputThatIsNoTerminalIsRefused) {
  RunDirectory directory;
  const CommandResult run =
      RunCommand("cd " + Quoted(directory.path.string()) + " && " + BBSAD_PROGRAM +
                 " > out.txt 2> err.txt < /dev/null; echo \"exit=$?\"");
  EXPECT_EQ(Trimmed(run.output), "exit=69");
  EXPECT_EQ(ReadFile(directory.path / "out.txt"), "");
  EXPECT_NE(ReadFile(directory.path / "err.txt").find("not a terminal"), std::string::npos);
  EXPECT_FALSE(fs::exists(directory.path / "tempmod.mod"));
}

TEST(TmuxShow, SuspendHandsTheTerminalBackAndFgResumesTheShow) {
  RunDirectory directory;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; stty -g > before.txt");
  pane.Line(BBSAD_PROGRAM);
  ASSERT_TRUE(WaitForAdvert(pane)) << pane.Text();
  const pid_t show = pane.ShellChild();
  ASSERT_GT(show, 0);
  ASSERT_EQ(::kill(show, SIGTSTP), 0);
  // The shell has the terminal again, in its own modes, on the main screen.
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("Stopped") != std::string::npos;
  })) << pane.Text();
  pane.Line("stty -g > stopped.txt; echo stopped-ok");
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("stopped-ok\n") != std::string::npos;
  })) << pane.Text();
  EXPECT_EQ(ReadFile(directory.path / "before.txt"), ReadFile(directory.path / "stopped.txt"));
  EXPECT_EQ(Trimmed(pane.Tmux("display-message -p -t 0 '#{alternate_on}'").output), "0");
  EXPECT_EQ(Trimmed(pane.Tmux("display-message -p -t 0 '#{cursor_flag}'").output), "1");
  // fg brings the show back, redrawn, and it runs to its end.
  pane.Line("fg");
  EXPECT_TRUE(pane.WaitForRows([](const std::vector<std::string>& rows) {
    return IsAdvertUp(rows, 1) && rows[21].find_first_not_of(' ') != std::string::npos;
  })) << pane.Text();
  EXPECT_EQ(Trimmed(pane.Tmux("display-message -p -t 0 '#{alternate_on}'").output), "1");
  pane.Keys("q");
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find(std::string(kPrompt) + "q") != std::string::npos;
  })) << pane.Text();
  // Clear the line the key left, then ask for fg's status, the show's exit code.
  pane.Tmux("send-keys -t 0 C-u");
  pane.Line("echo \"exit=$?\"; stty -g > after.txt");
  EXPECT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("exit=0") != std::string::npos;
  })) << pane.Text();
  ASSERT_TRUE(pane.WaitForText(
      [&](const std::string&) { return !ReadFile(directory.path / "after.txt").empty(); }));
  EXPECT_EQ(ReadFile(directory.path / "before.txt"), ReadFile(directory.path / "after.txt"));
}

// Every signal whose default action ends the process, and a crash, still leave the
// terminal as it was; a signal end also takes the show's temporary file with it, a crash
// leaves it as a run-time error stop does.
TEST(TmuxShow, EndingSignalsAndCrashesHandTheTerminalBack) {
  struct Case {
    const char* name = "";
    int signal = 0;
    bool at_advert = false;  // else as soon as the show has the screen
    bool file_left = false;
  };
  const Case cases[] = {
      {.name = "SIGTERM", .signal = SIGTERM, .at_advert = true},
      {.name = "SIGHUP", .signal = SIGHUP},
      {.name = "SIGINT", .signal = SIGINT},
      {.name = "SIGQUIT", .signal = SIGQUIT},
      {.name = "SIGPIPE", .signal = SIGPIPE},
      {.name = "SIGUSR1", .signal = SIGUSR1, .at_advert = true},
      {.name = "SIGUSR2", .signal = SIGUSR2},
      {.name = "SIGALRM", .signal = SIGALRM},
      {.name = "SIGXCPU", .signal = SIGXCPU},
      {.name = "SIGVTALRM", .signal = SIGVTALRM},
      {.name = "SIGPROF", .signal = SIGPROF},
      {.name = "SIGIO", .signal = SIGIO},
      {.name = "SIGPWR", .signal = SIGPWR},
      {.name = "SIGSYS sent", .signal = SIGSYS},
      {.name = "SIGTRAP sent", .signal = SIGTRAP},
      {.name = "a real-time signal", .signal = SIGRTMIN + 3},
      {.name = "SIGSEGV sent", .signal = SIGSEGV, .at_advert = true},
      {.name = "SIGABRT, a crash", .signal = SIGABRT, .at_advert = true, .file_left = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunDirectory directory;
    Pane pane(80, 25, directory.path, true);
    ASSERT_TRUE(pane.Started());
    // The status is asked on a line of its own: a shell drops the rest of a line whose
    // command died of SIGINT.
    pane.Line("ulimit -c 0; clear; stty -g > before.txt; " + std::string(BBSAD_PROGRAM));
    if (c.at_advert) {
      ASSERT_TRUE(WaitForAdvert(pane)) << pane.Text();
    } else {
      ASSERT_TRUE(pane.WaitForAltScreen()) << pane.Text();
    }
    ASSERT_TRUE(fs::exists(directory.path / "tempmod.mod"));
    const pid_t show = pane.ShellChild();
    ASSERT_GT(show, 0);
    ASSERT_EQ(::kill(show, c.signal), 0);
    pane.Line("echo \"exit=$?\"; stty -g > after.txt");
    const std::string status = "exit=" + std::to_string(128 + c.signal);
    ASSERT_TRUE(pane.WaitForText([&](const std::string& text) {
      return text.find(status) != std::string::npos;
    })) << pane.Text();
    pane.ExpectTerminalBack(directory.path);
    EXPECT_EQ(fs::exists(directory.path / "tempmod.mod"), c.file_left);
  }
}

// A file of the temporary file's name that no show left is the user's: the show stops at
// once with DOS's "file exists" and leaves the file as it was.
TEST(TmuxShow, TheUsersOwnTempmodFileIsNeverWrittenOver) {
  RunDirectory directory;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; echo data > tempmod.mod; stty -g > before.txt; " + std::string(BBSAD_PROGRAM) +
            "; echo \"exit=$?\"; stty -g > after.txt");
  ASSERT_TRUE(pane.WaitForExit()) << pane.Text();
  const std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(rows[0], "Runtime error 080 at 0002:00BD.") << pane.Text();
  EXPECT_EQ(rows[1], "exit=80");
  EXPECT_EQ(ReadFile(directory.path / "tempmod.mod"), "data\n");
  pane.ExpectTerminalBack(directory.path);
}

// Keys typed before the show and during it reach the shell once each, whole and in the
// order typed, however many; they end the message at once.
TEST(TmuxShow, TypedAheadKeysReachTheShellOnceInOrder) {
  RunDirectory directory;
  fs::create_directory(directory.path / "sub");
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear");
  // Typed with the command, so that they wait in the tty before the show starts.
  pane.Together({"send-keys -t 0 -l " + Quoted(std::string(BBSAD_PROGRAM)), "send-keys -t 0 Enter",
                 "send-keys -t 0 -l 'cd sub'", "send-keys -t 0 Enter"});
  ASSERT_TRUE(pane.WaitForAltScreen()) << pane.Text();
  pane.Line("pwd > where.txt");
  ASSERT_TRUE(pane.WaitForText([&](const std::string&) {
    return fs::exists(directory.path / "sub" / "where.txt") ||
           fs::exists(directory.path / "where.txt");
  })) << pane.Text();
  EXPECT_FALSE(fs::exists(directory.path / "where.txt")) << "pwd ran before cd";
  EXPECT_EQ(Trimmed(ReadFile(directory.path / "sub" / "where.txt")),
            (directory.path / "sub").string());
  const std::string text = pane.Text();
  EXPECT_EQ(text.find("cd sub"), text.rfind("cd sub")) << "typed once, seen once\n" << text;
  EXPECT_FALSE(fs::exists(directory.path / "tempmod.mod"));

  // A paste longer than the tty's input buffer, waiting as the show starts.
  constexpr int kLines = 250;
  std::string paste;
  for (int i = 0; i < kLines; ++i) {
    paste += "echo line" + std::to_string(1000 + i) + "-0123456789 >> paste.txt\n";
  }
  ASSERT_GT(paste.size(), 8000U);
  pane.Line("clear; cd ..");
  pane.Together({"send-keys -t 0 -l " + Quoted(std::string(BBSAD_PROGRAM)), "send-keys -t 0 Enter",
                 "send-keys -t 0 -l " + Quoted(paste)});
  ASSERT_TRUE(pane.WaitForText([&](const std::string&) {
    const std::string pasted = ReadFile(directory.path / "paste.txt");
    return pasted.find("line" + std::to_string(1000 + kLines - 1)) != std::string::npos;
  })) << pane.Text();
  std::string expected;
  for (int i = 0; i < kLines; ++i) {
    expected += "line" + std::to_string(1000 + i) + "-0123456789\n";
  }
  EXPECT_EQ(ReadFile(directory.path / "paste.txt"), expected);
}

// A key that sends what a terminal reply looks like (Shift-F3 and the cursor report) is the
// user's key: it reaches the next program whole, and no reply of the terminal does.
TEST(TmuxShow, AKeyThatLooksLikeAReplyIsTheUsersKey) {
  RunDirectory directory;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear");
  pane.Together({"send-keys -t 0 -l " +
                     Quoted(std::string(BBSAD_PROGRAM) + "; cat -v > keys.txt; echo \"exit=$?\""),
                 "send-keys -t 0 Enter", "send-keys -t 0 S-F3", "send-keys -t 0 Enter"});
  ASSERT_TRUE(pane.WaitForText([&](const std::string&) {
    return !ReadFile(directory.path / "keys.txt").empty();
  })) << pane.Text();
  pane.Tmux("send-keys -t 0 C-d");
  ASSERT_TRUE(pane.WaitForExit()) << pane.Text();
  // The Enter after it, as the shell's line editing left the tty then.
  std::string keys = ReadFile(directory.path / "keys.txt");
  for (const std::string end : {"\n", "^M"}) {
    if (keys.ends_with(end)) {
      keys.resize(keys.size() - end.size());
    }
  }
  EXPECT_EQ(keys, "^[[1;2R");
  EXPECT_EQ(pane.Text().find("command not found"), std::string::npos) << pane.Text();
}

// Ctrl-D ends the show like any key, but is not left for the shell, which it would end.
TEST(TmuxShow, CtrlDEndsTheShowAndLeavesTheShellOpen) {
  RunDirectory directory;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line(std::string("clear; ") + BBSAD_PROGRAM + "; echo \"exit=$?\"");
  ASSERT_TRUE(WaitForAdvert(pane)) << pane.Text();
  pane.Tmux("send-keys -t 0 C-d");
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("exit=0") != std::string::npos;
  })) << pane.Text();
  pane.Line("echo still $((6 * 7))");
  EXPECT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("still 42") != std::string::npos;
  })) << pane.Text();
}

// A terminal that goes away (its window closed, no controlling terminal to send SIGHUP)
// ends the show as a hang-up does, and the show's file goes with it.
TEST(TmuxShow, AShowWhoseTerminalHasGoneEnds) {
  RunDirectory directory;
  pid_t show = 0;
  {
    Pane pane(80, 25, directory.path, true);
    ASSERT_TRUE(pane.Started());
    pane.Line("setsid -w sh -c 'echo $$ > pid.txt; exec " + std::string(BBSAD_PROGRAM) + "'");
    ASSERT_TRUE(pane.WaitForAltScreen()) << pane.Text();
    show = static_cast<pid_t>(std::stol(ReadFile(directory.path / "pid.txt")));
    ASSERT_GT(show, 0);
  }  // the pane and its tmux server go
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::kill(show, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool ended = ::kill(show, 0) != 0;
  if (!ended) {
    ::kill(show, SIGKILL);
  }
  EXPECT_TRUE(ended) << "the show outlived its terminal";
  EXPECT_FALSE(fs::exists(directory.path / "tempmod.mod"));
}

// Low memory ends the show with one line in the host's words and the terminal back.
TEST(TmuxShow, LowMemoryGivesOneClearLine) {
  if (BBSAD_SANITIZED) {
    GTEST_SKIP() << "the sanitizers' own memory does not fit the limit";
  }
  RunDirectory directory;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  // A listener to the music (a capture here, a sound output on a desktop) makes the kit
  // start its mixing thread, whose stack is what does not fit; with none the show needs
  // little more memory than the libraries' own. With no sound output SDL is never loaded,
  // so the limit is below what the program, libopenmpt and that stack take together.
  pane.Line("clear; stty -g > before.txt; (ulimit -v 16000; BBSAD_CAPTURE_WAV=capture.wav " +
            std::string(BBSAD_PROGRAM) + "); echo \"exit=$?\"; stty -g > after.txt");
  ASSERT_TRUE(pane.WaitForExit()) << pane.Text();
  const std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(rows[0], "bbsad: not enough memory to run the show") << pane.Text();
  EXPECT_EQ(rows[1], "exit=71") << pane.Text();
  pane.ExpectTerminalBack(directory.path);
  EXPECT_FALSE(fs::exists(directory.path / "tempmod.mod"));
}

// Under a file-size limit a write fails: the sound stops as on a full disk, the show goes
// on to its end. The kernel raises SIGXFSZ on the thread whose write meets the limit, which
// may be any library's; here it is sent while the show plays.
// With hardly a file left to open, what the libraries would say stays off the screen: the
// user reads the show's own report alone.
TEST(TmuxShow, ATightLimitOnOpenFilesLetsNoLibraryLineThrough) {
  if (BBSAD_SANITIZED) {
    GTEST_SKIP() << "the sanitizers' run-time needs descriptors of its own under the limit";
  }
  RunDirectory directory;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; (ulimit -n 4; " + std::string(BBSAD_PROGRAM) + "); echo \"exit=$?\"");
  ASSERT_TRUE(pane.WaitForExit()) << pane.Text();
  const std::vector<std::string> rows = pane.Rows();
  EXPECT_TRUE(rows[0].starts_with("Runtime error 004 at ")) << pane.Text();
  EXPECT_EQ(rows[1], "exit=4") << pane.Text();
  EXPECT_EQ(Trimmed(rows[2]), kIdlePrompt) << pane.Text();
}

TEST(TmuxShow, AFileSizeLimitSilencesTheSoundNotTheShow) {
  RunDirectory directory;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; stty -g > before.txt; (ulimit -f 20; " + std::string(BBSAD_PROGRAM) +
            "); echo \"exit=$?\"; stty -g > after.txt");
  ASSERT_TRUE(pane.WaitForAltScreen()) << pane.Text();
  pid_t show = 0;
  ASSERT_TRUE(pane.WaitForText([&](const std::string&) {
    show = pane.SessionProcess(BBSAD_PROGRAM);
    return show > 0;
  }));
  ASSERT_EQ(::kill(show, SIGXFSZ), 0);
  ASSERT_TRUE(WaitForAdvert(pane)) << pane.Text();
  pane.Keys("x");
  ASSERT_TRUE(pane.WaitForExit()) << pane.Text();
  EXPECT_NE(pane.Text().find("exit=0"), std::string::npos) << pane.Text();
  pane.ExpectTerminalBack(directory.path);
}

// The program reads its music from the running image, even once its file is gone.
TEST(TmuxShow, ADeletedProgramFileStillPlaysItsShow) {
  RunDirectory directory;
  fs::copy_file(BBSAD_PROGRAM, directory.path / "advert");
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line(
      "clear; bash -c 'exec 3< advert && rm advert && exec /proc/self/fd/3'; "
      "echo \"exit=$?\"");
  ASSERT_TRUE(WaitForAdvert(pane)) << pane.Text();
  pane.Keys("x");
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("exit=0") != std::string::npos;
  })) << pane.Text();
  EXPECT_EQ(pane.Text().find("Runtime error"), std::string::npos) << pane.Text();
}

// A sound capture that cannot be written is refused before anything changes, with why.
TEST(TmuxShow, ACaptureThatCannotBeWrittenIsRefused) {
  struct Case {
    const char* name = "";
    std::string path;
    std::string reason;
    std::string line = "";  // when not "cannot write ... to PATH: REASON"
  };
  const Case cases[] = {
      {.name = "a directory", .path = ".", .reason = "Is a directory"},
      {.name = "no such directory", .path = "no/such/x.wav", .reason = "No such file"},
      {.name = "a full device", .path = "/dev/full", .reason = "No space left"},
      // A capture there would stop every later show in this directory with error 080.
      {.name = "the module file",
       .path = "tempmod.mod",
       .reason = "",
       .line = "bbsad: the sound capture cannot be tempmod.mod, the show's own module file"},
      {.name = "the module file in capitals",
       .path = "./TEMPMOD.MOD",
       .reason = "",
       .line = "bbsad: the sound capture cannot be ./TEMPMOD.MOD, the show's own module file"},
  };
  RunDirectory directory;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pane.Line("clear; BBSAD_CAPTURE_WAV=" + c.path + " " + BBSAD_PROGRAM + "; echo \"exit=$?\"");
    ASSERT_TRUE(pane.WaitForExit()) << pane.Text();
    std::string text = pane.Text();
    std::erase(text, '\n');  // a long line wraps
    const std::string line =
        c.line.empty() ? "bbsad: cannot write the sound capture to " + c.path + ": " + c.reason
                       : c.line;
    EXPECT_EQ(text.find(line), 0U) << text;
    EXPECT_NE(text.find("exit=73"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(directory.path / "tempmod.mod"));
    EXPECT_FALSE(fs::exists(directory.path / "TEMPMOD.MOD"));
  }
}

// Two shows in one directory share the temporary file: each ends complete, whichever
// ends first, and nothing is left.
TEST(TmuxShow, TwoShowsInOneDirectoryBothEndComplete) {
  RunDirectory directory;
  Pane first(80, 25, directory.path, true);
  Pane second(80, 25, directory.path, true);
  ASSERT_TRUE(first.Started() && second.Started());
  for (const Pane* pane : {&first, &second}) {
    pane->Line(std::string("clear; ") + BBSAD_PROGRAM + "; echo \"exit=$?\"");
    ASSERT_TRUE(WaitForAdvert(*pane)) << pane->Text();
  }
  for (const Pane* pane : {&first, &second}) {
    pane->Keys("x");
    ASSERT_TRUE(pane->WaitForExit()) << pane->Text();
    EXPECT_NE(pane->Text().find("exit=0"), std::string::npos) << pane->Text();
    EXPECT_EQ(pane->Text().find("Runtime error"), std::string::npos) << pane->Text();
  }
  EXPECT_FALSE(fs::exists(directory.path / "tempmod.mod"));
}

}  // namespace

namespace {

// An advert made by bbsad-make from the test board, run as a sysop's user runs it.
TEST(TmuxShow, AMadeAdvertShowsItsOwnBoard) {
  RunDirectory directory;
  const fs::path made = directory.path / "tideline";
  const CommandResult result =
      RunCommand(Quoted(BBSAD_MAKE) + " " + Quoted(BBSAD_TEST_BOARD) + " -o " +
                 Quoted(made.string()) + " --program " + Quoted(BBSAD_PROGRAM));
  ASSERT_EQ(result.status, 0) << result.output;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; BBSAD_CAPTURE_WAV=show.wav ./tideline; echo \"exit=$?\"");

  // Its art, and its message coming in along row 22.
  ASSERT_TRUE(pane.WaitForRows([](const std::vector<std::string>& rows) {
    return rows[2].find("T I D E L I N E") != std::string::npos &&
           rows[21].find("Tideline test board") != std::string::npos;
  })) << pane.Text();
  const VirtualTerminal colours = pane.Colours();
  EXPECT_EQ(colours.At(30, 3).foreground, TermColour::Rgb(85, 255, 255));
  EXPECT_EQ(colours.At(30, 3).background, TermColour::Rgb(0, 0, 170));

  // Its closing line, 181 characters from the top left, once a key ends the show.
  pane.Keys("q");
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("exit=0") != std::string::npos;
  })) << pane.Text();
  const std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(rows[0].substr(0, 22), "Tideline closing line:") << pane.Text();
  EXPECT_EQ(Trimmed(rows[2]).size(), 181u - 160u) << pane.Text();
  EXPECT_EQ(rows[3], "exit=0");

  // Its own module was heard: the capture holds sound.
  const std::string wav = ReadFile(directory.path / "show.wav");
  ASSERT_GT(wav.size(), 44u + 11000u);
  const auto [low, high] = std::minmax_element(wav.begin() + 44, wav.end(), [](char a, char b) {
    return static_cast<uint8_t>(a) < static_cast<uint8_t>(b);
  });
  EXPECT_GT(static_cast<uint8_t>(*high) - static_cast<uint8_t>(*low), 40);
}

TEST(TmuxShow, PreviewDrawsTheAdvertAndTakesTheKey) {
  RunDirectory directory;
  Pane pane(100, 30, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; " + std::string(BBSAD_MAKE) + " --preview " + Quoted(BBSAD_TEST_BOARD) +
            "; echo \"exit=$?\"");
  // Centred in the larger pane, as the show stands.
  ASSERT_TRUE(pane.WaitForRows([](const std::vector<std::string>& rows) {
    return rows[4].find("T I D E L I N E") == 10 + 29 &&
           rows[10].find("(555)555-0199") != std::string::npos;
  })) << pane.Text();
  pane.Keys("z");
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("exit=0") != std::string::npos;
  })) << pane.Text();
  EXPECT_EQ(Trimmed(pane.Rows()[1]), kIdlePrompt) << "the key was taken, not left for the shell";
  EXPECT_EQ(pane.Format("alternate_on"), "0");
  EXPECT_EQ(pane.Format("cursor_flag"), "1");
}

TEST(TmuxShow, PreviewRefusesATooSmallTerminalInOneLine) {
  RunDirectory directory;
  Pane pane(70, 20, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; " + std::string(BBSAD_MAKE) + " --preview " + Quoted(BBSAD_TEST_BOARD) +
            "; echo \"exit=$?\"");
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("exit=") != std::string::npos;
  })) << pane.Text();
  const std::vector<std::string> rows = pane.Rows();
  // One line, wrapped by the narrow pane.
  EXPECT_EQ(rows[0] + rows[1],
            "bbsad-make: --preview: the terminal is 70 columns by 20 rows; the advert needs at "
            "least 80 by 25")
      << pane.Text();
  EXPECT_EQ(rows[2], "exit=1");
}

}  // namespace

namespace {

// A paste that ends the preview is left whole for the shell, its first bytes too.
TEST(TmuxShow, PreviewLeavesAPasteWholeForTheShell) {
  RunDirectory directory;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; " + std::string(BBSAD_MAKE) + " --preview " + Quoted(BBSAD_TEST_BOARD));
  ASSERT_TRUE(pane.WaitForRows([](const std::vector<std::string>& rows) {
    return rows[2].find("T I D E L I N E") != std::string::npos;
  })) << pane.Text();
  const std::string words = "pasted-" + std::string(150, 'w') + "-end";
  pane.Together(
      {"send-keys -t 0 -l " + Quoted("echo " + words + " > paste.txt"), "send-keys -t 0 Enter"});
  ASSERT_TRUE(pane.WaitForText([&](const std::string&) {
    return !ReadFile(directory.path / "paste.txt").empty();
  })) << pane.Text();
  EXPECT_EQ(ReadFile(directory.path / "paste.txt"), words + "\n");
}

// An advert whose picture is blank, as the user's own screen is, still keeps the show on
// its own screen: the message scrolls there, and the user's screen gets only the closing
// line.
TEST(TmuxShow, ABlankAdvertKeepsTheShowOffTheUsersScreen) {
  RunDirectory directory;
  const fs::path board = directory.path / "blank";
  fs::create_directory(board);
  fs::copy_file(fs::path(BBSAD_TEST_BOARD) / "texts.txt", board / "texts.txt");
  fs::copy_file(fs::path(BBSAD_TEST_BOARD) / "music.mod", board / "music.mod");
  std::ofstream(board / "advert.ans") << std::string(80 * 25, ' ');
  const CommandResult result = RunCommand(Quoted(BBSAD_MAKE) + " " + Quoted(board.string()) +
                                          " -o " + Quoted((directory.path / "blank-ad").string()) +
                                          " --program " + Quoted(BBSAD_PROGRAM));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("warning: " + (board / "advert.ans").string() +
                               ": the advert's 25 rows are blank"),
            std::string::npos)
      << result.output;
  Pane pane(80, 25, directory.path, true);
  ASSERT_TRUE(pane.Started());
  pane.Line("clear; ./blank-ad; echo \"exit=$?\"");
  ASSERT_TRUE(pane.WaitForRows([](const std::vector<std::string>& rows) {
    return rows[21].find("Tideline test board") != std::string::npos;
  })) << pane.Text();
  EXPECT_EQ(pane.Format("alternate_on"), "1") << "the message is on the user's screen";
  pane.Keys("q");
  ASSERT_TRUE(pane.WaitForText([](const std::string& text) {
    return text.find("exit=0") != std::string::npos;
  })) << pane.Text();
  const std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(rows[0].substr(0, 22), "Tideline closing line:") << pane.Text();
  EXPECT_EQ(rows[3], "exit=0") << pane.Text();
  EXPECT_EQ(pane.Tmux("capture-pane -p -S - -t 0").output.find("Tideline test board"),
            std::string::npos)
      << "the message reached the user's screen or scrollback";
}

}  // namespace
