// The built bbsad as board software runs it as a door, over real connections on the
// loopback: a telnet server and an SSH server handing the caller to a board script that
// starts `bbsad --door`, and the DOOR32.SYS socket handle. The caller records the bytes it
// is sent; the board's own ANSI reader turns them into the caller's screen. Nothing is
// timed here but where the timing is the behaviour (the line's speed), and every wait is
// a poll with a generous limit.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codepage/cp437.h"
#include "hosts/door/door_picture.h"
#include "tests/door/loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace loopback;

constexpr auto kPatience = 90s;
constexpr const char* kBack = "BACK AT THE BOARD, door exit ";

std::string BoardScript(const std::string& door_arguments) {
  return "#!/bin/sh\n"
         "printf 'Welcome to the board. Starting the door...\\r\\n'\n"
         "'" BBSAD_PROGRAM "' --door " +
         door_arguments +
         "\n"
         "code=$?\n"
         "printf '\\r\\n" +
         std::string(kBack) +
         "%d\\r\\n' \"$code\"\n"
         "sleep 1\n";
}

std::string Row(const Art& screen, int row) {
  std::string text;
  for (int column0 = 0; column0 < TextScreen::kColumns; ++column0) {
    text += row - 1 < screen.rows ? static_cast<char>(screen.At(row - 1, column0).character) : ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
    text.pop_back();
  }
  return text;
}

// A whole door session as the caller meets it: the advert with the message, the key, the
// closing line on a cleared screen, and the board again.
void ExpectDoorSession(Caller& caller) {
  ASSERT_TRUE(caller.ReadUntil(
      [](const std::string& bytes) {
        return bytes.find("\x1b[22;") != std::string::npos && MessageShown(bytes);
      },
      kPatience))
      << "no message after " << caller.Got().bytes.size() << " bytes";
  caller.ReadUntilQuiet(40ms, 5s);  // between two frames of the scroller
  const std::string at_key = caller.Got().bytes;
  const Art screen = Screen(at_key);
  const auto difference = AdvertDifference(screen);
  EXPECT_FALSE(difference) << *difference;
  EXPECT_FALSE(HoldsUtf8(at_key));
  EXPECT_NE(at_key.find('\xb0'), std::string::npos);  // the shade screen's CP437 byte
  for (const char* never : {"\x1b[?1049", "\x1b[?2026", "\x1b[6n", "\x1b]"}) {
    EXPECT_EQ(at_key.find(never), std::string::npos) << never + 1;
  }
  // One question only, Device Attributes, which a silent terminal leaves unanswered.
  const std::size_t question = at_key.find("\x1b[c");
  EXPECT_NE(question, std::string::npos);
  EXPECT_EQ(at_key.find("\x1b[c", question + 1), std::string::npos);
  EXPECT_EQ(at_key.find("\x1b[<c"), std::string::npos);

  caller.Send("x");
  ASSERT_TRUE(caller.ReadUntil(
      [](const std::string& bytes) { return bytes.find(kBack) != std::string::npos; }, kPatience))
      << "the board did not come back";
  caller.ReadUntil(
      [](const std::string& bytes) {
        return bytes.find("\n", bytes.find(kBack)) != std::string::npos;
      },
      10s);
  const std::string all = caller.Got().bytes;
  const std::size_t back = all.find(kBack);
  EXPECT_EQ(all.substr(back + std::string(kBack).size(), 1), "0");
  const Art after = Screen(all);
  EXPECT_EQ(Row(after, 1), ClosingLine());
  EXPECT_EQ(after.At(0, 0).attribute, 0x08);  // dark grey
  EXPECT_EQ(Row(after, 3), std::string(kBack) + "0");
  for (int row = 4; row <= TextScreen::kRows; ++row) {
    EXPECT_EQ(Row(after, row), "") << "row " << row;
  }
  // The wipe ran after the key: the message was taken off row 22 before the screen went.
  const std::string after_key = all.substr(at_key.size(), back - at_key.size());
  EXPECT_NE(after_key.find("\x1b[22;"), std::string::npos);
}

// A telnet server as inetd runs it: one connection, the server started on its socket.
TEST(DoorLoopback, TelnetCallerSeesTheAdvertAndReturnsToTheBoard) {
  TemporaryDirectory directory;
  const fs::path board = directory.Path() / "board.sh";
  WriteFile(board, BoardScript(""), true);
  Listener listener;
  const int connection = Connect(listener.Port());
  Caller caller(connection, connection, true);
  const int accepted = listener.Accept(10s);
  ASSERT_GE(accepted, 0);
  Child server = Spawn({"/usr/sbin/telnetd", "-h", "-E", board.string()},
                       {{accepted, 0}, {accepted, 1}, {accepted, 2}}, {}, directory.Path());
  ::close(accepted);
  ExpectDoorSession(caller);
  ::shutdown(connection, SHUT_RDWR);
  server.Wait();
}

std::string CurrentUser() {
  const char* user = std::getenv("USER");
  if (user != nullptr && *user != '\0') {
    return user;
  }
  return ::getuid() == 0 ? "root" : std::to_string(::getuid());
}

// A caller who hangs up on a telnet line: the server's terminal goes, and the door ends
// and takes its private directory with it.
TEST(DoorLoopback, TelnetHangUpEndsTheDoorCleanly) {
  // The hang-up reaches the door as SIGHUP, or, where the board's script ignores SIGHUP so
  // that it can tell the door's exit code, as a terminal gone on the door's next read.
  for (const bool board_ignores_hangup : {false, true}) {
    SCOPED_TRACE(board_ignores_hangup ? "SIGHUP ignored" : "SIGHUP");
    TemporaryDirectory directory;
    const fs::path board = directory.Path() / "board.sh";
    const fs::path exit_file = directory.Path() / "door-exit";
    WriteFile(board,
              std::string("#!/bin/sh\n") + (board_ignores_hangup ? "trap '' HUP\n" : "") +
                  "export TMPDIR='" + directory.Path().string() +
                  "'\n'" BBSAD_PROGRAM "' --door\necho $? > '" + exit_file.string() + "'\n",
              true);
    Listener listener;
    const int connection = Connect(listener.Port());
    const int accepted = listener.Accept(10s);
    ASSERT_GE(accepted, 0);
    Child server = Spawn({"/usr/sbin/telnetd", "-h", "-E", board.string()},
                         {{accepted, 0}, {accepted, 1}, {accepted, 2}}, {}, directory.Path());
    ::close(accepted);
    auto node_directories = [&] {
      int count = 0;
      for (const auto& entry : fs::directory_iterator(directory.Path())) {
        count += entry.path().filename().string().rfind("bbsad-node", 0) == 0 ? 1 : 0;
      }
      return count;
    };
    {
      Caller caller(connection, connection, true);
      ASSERT_TRUE(caller.ReadUntil([](const std::string& bytes) { return bytes.size() > 20000; },
                                   kPatience));
      EXPECT_EQ(node_directories(), 1);
    }  // the caller hangs up in the strobe
    server.Wait();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (node_directories() != 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(node_directories(), 0);
    if (board_ignores_hangup) {
      while (ReadFile(exit_file).empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
      }
      EXPECT_EQ(ReadFile(exit_file), "129\n");
    }
  }
}

// An SSH server as inetd runs it, with keys made here for this test alone, forcing the
// board's command: the caller is the ssh client with a terminal asked for, as a BBS
// terminal's SSH connection has one.
TEST(DoorLoopback, SshCallerSeesTheAdvertAndReturnsToTheBoard) {
  TemporaryDirectory directory;
  const fs::path dir = directory.Path();
  const fs::path board = dir / "board.sh";
  WriteFile(board, BoardScript(""), true);
  for (const char* key : {"host_key", "caller_key"}) {
    Child keygen = Spawn(
        {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / key).string()}, {});
    ASSERT_EQ(keygen.Wait(), 0) << key;
  }
  fs::copy_file(dir / "caller_key.pub", dir / "authorized_keys");
  WriteFile(dir / "sshd_config",
            "HostKey " + (dir / "host_key").string() + "\n" + "AuthorizedKeysFile " +
                (dir / "authorized_keys").string() + "\n" + "ForceCommand " + board.string() +
                "\n" +
                "PidFile none\nUsePAM no\nStrictModes no\nPermitRootLogin yes\n"
                "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "PrintMotd no\nPrintLastLog no\nListenAddress 127.0.0.1\n");
  // The server's privilege separation directory, which a booted system makes.
  std::error_code ignored;
  fs::create_directories("/run/sshd", ignored);

  Listener listener;
  int to_client[2];
  int from_client[2];
  ASSERT_EQ(::pipe2(to_client, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_client, O_CLOEXEC), 0);
  Child client =
      Spawn({"/usr/bin/ssh", "-tt", "-F", "/dev/null", "-i", (dir / "caller_key").string(), "-o",
             "StrictHostKeyChecking=no", "-o",
             "UserKnownHostsFile=" + (dir / "known_hosts").string(), "-o", "BatchMode=yes", "-o",
             "LogLevel=ERROR", "-p", std::to_string(listener.Port()), CurrentUser() + "@127.0.0.1"},
            {{to_client[0], 0}, {from_client[1], 1}});
  ::close(to_client[0]);
  ::close(from_client[1]);
  const int accepted = listener.Accept(30s);
  ASSERT_GE(accepted, 0);
  Child server = Spawn({"/usr/sbin/sshd", "-i", "-e", "-f", (dir / "sshd_config").string()},
                       {{accepted, 0}, {accepted, 1}}, {}, dir);
  ::close(accepted);
  {
    Caller caller(from_client[0], to_client[1], false);
    ExpectDoorSession(caller);
    caller.ReadUntil([](const std::string&) { return false; }, 15s);  // to the hang-up
    EXPECT_TRUE(caller.Closed());
  }
  EXPECT_EQ(client.Wait(), 0);
  server.Wait();
}

// A DOOR32.SYS whose line 2 names the caller's socket, inherited by the door as board
// software hands it over; the door's standard streams lead nowhere.
struct Door32Run {
  TemporaryDirectory directory;
  Listener listener;
  int caller_fd = -1;
  int board_fd = -1;  // the board's own copy of the caller's socket
  Child door;

  Door32Run(const std::string& type,
            const std::string& emulation,
            std::vector<std::string> extra,
            int handle = 5) {
    caller_fd = Connect(listener.Port());
    board_fd = listener.Accept(10s);
    const fs::path drop = directory.Path() / "DOOR32.SYS";
    WriteFile(drop, type + "\r\n" + std::to_string(handle) +
                        "\r\n115200\r\nTest Board 1.0\r\n1\r\nAnn Caller\r\nann\r\n"
                        "20\r\n60\r\n" +
                        emulation + "\r\n3\r\n");
    std::vector<std::string> argv = {BBSAD_PROGRAM, "--door", drop.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    door = Spawn(argv, {{board_fd, 5}}, {"TMPDIR=" + directory.Path().string()}, directory.Path());
  }
  ~Door32Run() {
    ::close(board_fd);
    if (door.pid > 0) {
      door.Wait();
    }
  }
};

TEST(DoorLoopback, Door32SocketHandleCarriesTheShowAndTheBoardKeepsTheConnection) {
  Door32Run run("2", "1", {});
  Caller caller(run.caller_fd, run.caller_fd, false);
  ASSERT_TRUE(
      caller.ReadUntil([](const std::string& bytes) { return MessageShown(bytes); }, kPatience));
  caller.ReadUntilQuiet(40ms, 5s);
  const std::string at_key = caller.Got().bytes;
  const auto difference = AdvertDifference(Screen(at_key));
  EXPECT_FALSE(difference) << *difference;
  // The strobe alternated the two screens pass after pass (without palette changes each
  // advert is drawn on a cleared screen, each shade screen is 2,000 shade bytes): a frame
  // cadence that locked onto one phase of the strobe would show one of them only.
  int clears = 0;
  for (std::size_t at = at_key.find("\x1b[2J"); at != std::string::npos;
       at = at_key.find("\x1b[2J", at + 1)) {
    ++clears;
  }
  const auto shades = std::count(at_key.begin(), at_key.end(), '\xb0') / TextScreen::kCells;
  EXPECT_GE(clears, 30);
  EXPECT_GE(shades, 30);
  // Telnet talk from the caller's terminal is no key: the message goes on.
  caller.Send("\xff\xfb\x18\xff\xfa\x18\x00ANSI\xff\xf0\xff\xfd\x03");
  caller.ReadUntilQuiet(400ms, 5s);
  EXPECT_TRUE(run.door.Running());
  caller.Send("\r\n");
  EXPECT_EQ(run.door.Wait(), 0);
  caller.ReadUntilQuiet(200ms, 5s);
  EXPECT_EQ(Row(Screen(caller.Got().bytes), 1), ClosingLine());
  // The door is done; the connection is the board's again.
  const std::string menu = "Main menu> ";
  ASSERT_EQ(::write(run.board_fd, menu.data(), menu.size()), static_cast<ssize_t>(menu.size()));
  ASSERT_TRUE(caller.ReadUntil(
      [&](const std::string& bytes) { return bytes.find(menu) != std::string::npos; }, 10s));
  // Its private directory went with it.
  EXPECT_TRUE(fs::is_empty(run.directory.Path() / "") ||
              std::none_of(fs::directory_iterator(run.directory.Path()), fs::directory_iterator(),
                           [](const fs::directory_entry& entry) {
                             return entry.path().filename().string().rfind("bbsad-node", 0) == 0;
                           }));
}

// A drop file whose emulation takes palette changes: the fades and flashes go out as OSC 4,
// and the terminal's own colours come back at the end.
TEST(DoorLoopback, MaxGraphicsEmulationGetsThePaletteEffects) {
  Door32Run run("2", "4", {});
  Caller caller(run.caller_fd, run.caller_fd, false);
  ASSERT_TRUE(
      caller.ReadUntil([](const std::string& bytes) { return MessageShown(bytes); }, kPatience));
  caller.ReadUntilQuiet(40ms, 5s);
  const std::string at_key = caller.Got().bytes;
  const auto difference = AdvertDifference(Screen(at_key));
  EXPECT_FALSE(difference) << *difference;
  EXPECT_NE(at_key.find(";7;rgb:00/00/00"), std::string::npos);  // faded
  EXPECT_NE(at_key.find(";7;rgb:ff/ff/ff"), std::string::npos);  // flashed
  caller.Send("x");
  EXPECT_EQ(run.door.Wait(), 0);
  caller.ReadUntilQuiet(200ms, 5s);
  const std::string all = caller.Got().bytes;
  EXPECT_EQ(all.substr(all.rfind("\x1b]")), "\x1b]104\x1b\\");
  EXPECT_EQ(Row(Screen(all), 1), ClosingLine());
}

TEST(DoorLoopback, ACallerWhoHangsUpEndsTheDoorAndLeavesNothingBehind) {
  Door32Run run("2", "1", {});
  {
    Caller caller(run.caller_fd, run.caller_fd, false);
    ASSERT_TRUE(
        caller.ReadUntil([](const std::string& bytes) { return bytes.size() > 4000; }, kPatience));
    // Mid-show, music playing: a door plays on the project's replayer and has no sound
    // output, so neither libopenmpt nor SDL is in the process at all.
    const std::string maps = ReadFile("/proc/" + std::to_string(run.door.pid) + "/maps");
    ASSERT_FALSE(maps.empty());
    for (const char* library : {"libopenmpt", "libSDL2"}) {
      EXPECT_EQ(maps.find(library), std::string::npos) << library;
    }
  }  // the caller's end closes mid-show
  EXPECT_EQ(run.door.Wait(), 129);
  for (const auto& entry : fs::directory_iterator(run.directory.Path())) {
    EXPECT_NE(entry.path().filename().string().rfind("bbsad-node", 0), 0u) << entry.path();
  }
}

// A caller who never presses a key, even one who leaves a telnet subnegotiation open,
// gives the node back: after the sysop's --idle, or the time the drop file says the
// caller has left, the door ends the show as at a key, with exit code 124.
TEST(DoorLoopback, AnIdleCallerGivesTheNodeBack) {
  Door32Run flag("2", "1", {"--idle", "2"});
  // DOOR.SYS on a local line: the caller on standard input and output, 2 seconds left.
  TemporaryDirectory directory;
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  std::string door_sys;
  for (int line = 1; line <= 20; ++line) {
    door_sys += line == 1 ? "COM0:" : line == 18 ? "2" : line == 20 ? "GR" : "1";
    door_sys += "\r\n";
  }
  WriteFile(directory.Path() / "DOOR.SYS", door_sys);
  Child time_left = Spawn({BBSAD_PROGRAM, "--door", (directory.Path() / "DOOR.SYS").string()},
                          {{sockets[1], 0}, {sockets[1], 1}},
                          {"TMPDIR=" + directory.Path().string()}, directory.Path());
  ::close(sockets[1]);
  struct Run {
    const char* name;
    Caller caller;
    Child& door;
  };
  Run runs[] = {{"--idle 2", Caller(flag.caller_fd, flag.caller_fd, false), flag.door},
                {"the drop file's time left", Caller(sockets[0], sockets[0], false), time_left}};
  runs[1].caller.Send("\xff\xfa\x18");  // a subnegotiation that never ends
  for (Run& run : runs) {
    SCOPED_TRACE(run.name);
    const auto end_by = std::chrono::steady_clock::now() + kPatience;
    while (run.door.Running() && std::chrono::steady_clock::now() < end_by) {
      run.caller.ReadFor(20ms);
    }
    if (run.door.Running()) {
      ::kill(run.door.pid, SIGKILL);  // it held the node: the test fails below, not hangs
    }
    EXPECT_EQ(run.door.Wait(), 124);
    run.caller.ReadUntilQuiet(100ms, 2s);
    const Art end = Screen(run.caller.Got().bytes);
    EXPECT_EQ(Row(end, 1), ClosingLine());
  }
}

// A caller who sends without pause (`yes` on the door's input) ends the message at once
// like any key, and the door reads the flood a slice at a time as the show goes on: its
// memory stays that of a door, and the show reaches its end.
TEST(DoorLoopback, AFloodingCallerNeitherGrowsTheDoorNorStallsTheShow) {
  TemporaryDirectory directory;
  int flood[2];
  int screen[2];
  ASSERT_EQ(::pipe2(flood, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(screen, O_CLOEXEC), 0);
  Child yes = Spawn({"/usr/bin/yes"}, {{flood[1], 1}});
  ::close(flood[1]);
  const auto start = std::chrono::steady_clock::now();
  Child door = Spawn({BBSAD_PROGRAM, "--door"}, {{flood[0], 0}, {screen[1], 1}},
                     {"TMPDIR=" + directory.Path().string()}, directory.Path());
  ::close(flood[0]);
  ::close(screen[1]);
  Caller caller(screen[0], screen[0], false);
  caller.ReadUntil([](const std::string&) { return false; }, kPatience);  // to the end
  rusage usage{};
  const int exit_code = door.Wait(&usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::kill(yes.pid, SIGTERM);
  yes.Wait();
  std::printf("under a flood the door took %.2f s and %ld KB at its peak\n", seconds,
              usage.ru_maxrss);
  EXPECT_EQ(exit_code, 0);
  EXPECT_LT(usage.ru_maxrss, 32 * 1024) << "KB";
  EXPECT_EQ(Row(Screen(caller.Got().bytes), 1), ClosingLine());
}

// Whatever signal ends the door, sent by the board, a limit or anyone else, it ends as
// SIGTERM does: the caller's cursor shown again, the pty's modes and flags as the door
// found them, nothing left in TMPDIR. SIGXFSZ does not end it.
TEST(DoorLoopback, EveryEndingSignalLeavesThePtyAsItWasAndNothingBehind) {
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {
      {"SIGXCPU", SIGXCPU},         {"SIGVTALRM", SIGVTALRM},
      {"SIGPROF", SIGPROF},         {"SIGIO", SIGIO},
      {"SIGPWR", SIGPWR},           {"SIGRTMIN+3", SIGRTMIN + 3},
      {"SIGSEGV by kill", SIGSEGV}, {"SIGABRT by kill", SIGABRT},
      {"SIGXFSZ", SIGXFSZ},
  };
  // The doors run at once, each on a pty of its own, so the cases cost one show's start.
  struct Run {
    TemporaryDirectory directory;
    int master = -1;
    int slave = -1;
    termios before{};
    int flags_before = 0;
    Child door;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto run = std::make_unique<Run>();
    ASSERT_EQ(::openpty(&run->master, &run->slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(run->slave, &run->before), 0);
    run->flags_before = ::fcntl(run->slave, F_GETFL);
    run->door =
        Spawn({BBSAD_PROGRAM, "--door"}, {{run->slave, 0}, {run->slave, 1}, {run->slave, 2}},
              {"TMPDIR=" + run->directory.Path().string()}, run->directory.Path());
    runs.push_back(std::move(run));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Run& run = *runs[i];
    SCOPED_TRACE(c.name);
    Caller caller(run.master, run.master, false);
    ASSERT_TRUE(
        caller.ReadUntil([](const std::string& bytes) { return bytes.size() > 4000; }, kPatience));
    ::kill(run.door.pid, c.signal);
    if (c.signal == SIGXFSZ) {
      caller.ReadFor(300ms);
      EXPECT_TRUE(run.door.Running());
      ::kill(run.door.pid, SIGTERM);
      EXPECT_EQ(run.door.Wait(), 128 + SIGTERM);
    } else {
      EXPECT_EQ(run.door.Wait(), 128 + c.signal);
    }
    caller.ReadUntilQuiet(100ms, 2s);
    const std::string& bytes = caller.Got().bytes;
    EXPECT_GT(bytes.rfind("\x1b[?25h"), bytes.rfind("\x1b[?25l")) << "the cursor stays hidden";
    termios after{};
    ASSERT_EQ(::tcgetattr(run.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, run.before.c_lflag);
    EXPECT_EQ(after.c_iflag, run.before.c_iflag);
    EXPECT_EQ(after.c_oflag, run.before.c_oflag);
    EXPECT_EQ(::fcntl(run.slave, F_GETFL), run.flags_before);
    EXPECT_TRUE(fs::is_empty(run.directory.Path())) << "left in TMPDIR";
    ::close(run.slave);
  }
}

// The show on a line of `bps` (0: the connection's own pace) with the key at `key_after`:
// how long the door ran, and what the caller received when.
struct TimedShow {
  double seconds = 0;
  Received received;
  int exit_code = -1;
};

TimedShow RunTimed(uint32_t bps, std::chrono::milliseconds key_after, bool palette = false) {
  std::vector<std::string> extra;
  if (bps != 0) {
    extra = {"--bps", std::to_string(bps)};
  }
  if (palette) {
    extra.insert(extra.end(), {"--palette", "osc4"});
  }
  const auto start = std::chrono::steady_clock::now();
  Door32Run run("2", "1", extra);
  Caller caller(run.caller_fd, run.caller_fd, false);
  caller.ReadUntil([](const std::string&) { return false; }, key_after);
  caller.Send("x");
  TimedShow show;
  while (run.door.Running() && std::chrono::steady_clock::now() - start < kPatience) {
    caller.ReadFor(5ms);
  }
  show.exit_code = run.door.Wait();
  show.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  caller.ReadUntilQuiet(100ms, 2s);
  show.received = caller.Got();
  return show;
}

// A 9600 bps modem line: the show keeps its length, the line its rate, and the caller
// still ends with the closing line on a cleared screen.
TEST(DoorLoopback, AModemLineKeepsTheShowsTimeAndNeverExceedsItsRate) {
  constexpr uint32_t kBps = 9600;
  constexpr auto kKeyAfter = 8s;
  const TimedShow nominal = RunTimed(0, kKeyAfter);
  const TimedShow modem = RunTimed(kBps, kKeyAfter);
  ASSERT_EQ(nominal.exit_code, 0);
  ASSERT_EQ(modem.exit_code, 0);
  EXPECT_NEAR(modem.seconds, nominal.seconds, nominal.seconds * 0.02);
  // Bytes in every second of the line, from each read on. The caller's reads come a little
  // after the bytes left, so a read may hold bytes of up to 50 ms before its second.
  const double rate = kBps / 10.0;
  const auto& reads = modem.received.reads;
  double busiest = 0;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    std::size_t j = i;
    while (j + 1 < reads.size() && reads[j + 1].first <= reads[i].first + 1.0) {
      ++j;
    }
    busiest = std::max(busiest, static_cast<double>(reads[j].second - reads[i].second));
  }
  std::printf(
      "line of %u bps: the show took %.3f s (%.3f s unpaced), %zu bytes (%zu unpaced), "
      "at most %.0f bytes in a second (the line carries %.0f)\n",
      kBps, modem.seconds, nominal.seconds, modem.received.bytes.size(),
      nominal.received.bytes.size(), busiest, rate);
  EXPECT_LE(busiest, rate * 1.05);
  EXPECT_LT(modem.received.bytes.size(), nominal.received.bytes.size() / 4);
  const Art end = Screen(modem.received.bytes);
  EXPECT_EQ(Row(end, 1), ClosingLine());
  for (int row = 2; row <= TextScreen::kRows; ++row) {
    EXPECT_EQ(Row(end, row), "") << "row " << row;
  }
}

// When the caller's screen first holds the whole advert (the message's row aside), in
// seconds from the first byte; none if never.
bool AdvertShownBesideTheMessage(const Art& screen) {
  auto blank = [](uint8_t c) { return c == 0 || c == ' ' || c == 0xFF; };
  for (int row0 = 0; row0 < TextScreen::kRows; ++row0) {
    for (int column0 = 0; column0 < TextScreen::kColumns && row0 != 21; ++column0) {
      const ScreenCell want = AdvertCell(row0, column0);
      const ScreenCell got = row0 < screen.rows ? screen.At(row0, column0) : art::kBlank;
      const bool same = blank(want.character) || blank(got.character)
                            ? blank(want.character) && blank(got.character) &&
                                  want.Background() == got.Background()
                            : want == got;
      if (!same) {
        return false;
      }
    }
  }
  return true;
}

std::optional<double> AdvertCompleteAt(const Received& received) {
  for (const auto& [seconds, bytes] : received.reads) {
    if (AdvertShownBesideTheMessage(Screen(received.bytes.substr(0, bytes)))) {
      return seconds - received.reads.front().first;
    }
  }
  return std::nullopt;
}

// The advert's own bytes: what the door sends to draw it on a cleared screen.
std::size_t AdvertBytes() {
  DisplayFrame frame;
  for (int row0 = 0; row0 < TextScreen::kRows; ++row0) {
    for (int column0 = 0; column0 < TextScreen::kColumns; ++column0) {
      frame.cells[static_cast<std::size_t>(row0 * TextScreen::kColumns + column0)] =
          AdvertCell(row0, column0);
    }
  }
  DoorPicture picture(DoorCharset::kCp437, false);
  std::string out;
  picture.Begin(out);
  picture.SetTarget(frame);
  while (!picture.Next(out, 4096)) {
  }
  return out.size();
}

// A slow modem line: the picture's cells come first, so the advert is complete within 1.2
// times its own bytes' time on the line, counted from the end of the opening fade (when
// the shade screen's first byte goes out on an unpaced line), palette effects or not.
TEST(DoorLoopback, ASlowLineCompletesTheAdvertInItsOwnBytesTime) {
  struct Case {
    uint32_t bps;
    bool palette;
  };
  // The fade's end on the show's clock, from an unpaced run.
  const TimedShow unpaced = RunTimed(0, 6s);
  std::optional<double> fade_end;
  for (const auto& [seconds, bytes] : unpaced.received.reads) {
    if (unpaced.received.bytes.substr(0, bytes).find('\xb0') != std::string::npos) {
      fade_end = seconds - unpaced.received.reads.front().first;
      break;
    }
  }
  ASSERT_TRUE(fade_end);
  const std::size_t advert_bytes = AdvertBytes();
  for (const Case c : {Case{9600, false}, Case{9600, true}, Case{2400, true}}) {
    SCOPED_TRACE(testing::Message() << c.bps << " bps, palette " << c.palette);
    const double line_s = static_cast<double>(advert_bytes) * 10 / c.bps;
    const auto key_after =
        std::chrono::milliseconds(static_cast<int>((*fade_end + line_s * 1.2 + 3) * 1000));
    const TimedShow show = RunTimed(c.bps, key_after, c.palette);
    ASSERT_EQ(show.exit_code, 0);
    const std::optional<double> complete = AdvertCompleteAt(show.received);
    std::printf(
        "%u bps, palette %s: %zu bytes for the show; the advert (%zu bytes, %.2f s on "
        "the line) complete at %.2f s, the fade ends at %.2f s\n",
        c.bps, c.palette ? "osc4" : "none", show.received.bytes.size(), advert_bytes, line_s,
        complete.value_or(-1), *fade_end);
    ASSERT_TRUE(complete) << "the advert was never complete";
    EXPECT_LE(*complete - *fade_end, line_s * 1.2);
    // And then the message scrolls: its letters on row 22 before the key.
    EXPECT_TRUE(MessageShown(show.received.bytes.substr(0, show.received.bytes.find("Thanks"))) ||
                show.received.bytes.find("\x1b[22;") != std::string::npos);
  }
}

// What board software gets back from a drop file or a handle the door cannot use: one
// line on standard error, its exit code, nothing sent to the caller.
TEST(DoorLoopback, WrongConnectionTypesAndHandlesAreRefusedInOneLine) {
  struct Case {
    const char* name;
    std::string type;
    int handle;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {"connection type 3", "3", 5, 65,
       "bbsad: DOOR32.SYS: line 1 (connection type: 0 local, 1 serial, 2 telnet) is \"3\", not "
       "a number from 0 to 2"},
      {"connection type a word", "telnet", 5, 65,
       "bbsad: DOOR32.SYS: line 1 (connection type: 0 local, 1 serial, 2 telnet) is "
       "\"telnet\", not a number from 0 to 2"},
      {"handle not open", "2", 9, 69,
       "bbsad: DOOR32.SYS: line 2 (connection handle) 9 is not an open stream socket, as a "
       "telnet connection's must be"},
      {"handle a regular file", "2", 6, 69,
       "bbsad: DOOR32.SYS: line 2 (connection handle) 6 is not an open stream socket, as a "
       "telnet connection's must be"},
      {"serial line on a socket", "1", 5, 69,
       "bbsad: DOOR32.SYS: line 2 (connection handle) 5 is not an open serial line, as a "
       "serial connection's must be"},
      {"standard output for a handle", "2", 1, 65,
       "bbsad: DOOR32.SYS: line 2 (connection handle) is 1, a standard stream, not a "
       "connection's handle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory directory;
    Listener listener;
    const int caller_fd = Connect(listener.Port());
    const int board_fd = listener.Accept(10s);
    const fs::path drop = directory.Path() / "DOOR32.SYS";
    WriteFile(drop, c.type + "\r\n" + std::to_string(c.handle) + "\r\n0\r\n");
    const fs::path regular = directory.Path() / "regular";
    WriteFile(regular, "");
    const int regular_fd = ::open(regular.c_str(), O_RDONLY | O_CLOEXEC);
    int error_pipe[2];
    ASSERT_EQ(::pipe2(error_pipe, O_CLOEXEC), 0);
    Child door = Spawn({BBSAD_PROGRAM, "--door", "DOOR32.SYS"},
                       {{board_fd, 5}, {regular_fd, 6}, {error_pipe[1], 2}},
                       {"TMPDIR=" + directory.Path().string()}, directory.Path());
    ::close(error_pipe[1]);
    EXPECT_EQ(door.Wait(), c.exit_code);
    Caller errors(error_pipe[0], error_pipe[0], false);
    errors.ReadUntil([](const std::string&) { return false; }, 5s);
    EXPECT_EQ(errors.Got().bytes, c.message + "\n");
    Caller caller(caller_fd, caller_fd, false);
    ::close(board_fd);
    ::close(regular_fd);
    caller.ReadUntil([](const std::string&) { return false; }, 2s);
    EXPECT_EQ(caller.Got().bytes, "");
  }
}

// Drop files, handles and standard streams the door cannot use, as a hostile or a broken
// board leaves them: each is refused at once, in one line on standard error, with its exit
// code, and nothing of the show goes anywhere.
TEST(DoorLoopback, WhatTheDoorCannotUseIsRefusedAtOnceInOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // after the program; %D the directory
    // Makes the drop file and the rest in `d`; returns descriptors to hand over.
    std::function<std::vector<std::pair<int, int>>(const fs::path& d)> setup;
    int exit_code;
    std::string message;  // %D the directory
  };
  std::vector<int> opened;
  auto keep = [&](int fd) {
    opened.push_back(fd);
    return fd;
  };
  const Case cases[] = {
      {"a FIFO with no writer",
       {"--door", "%D/DOOR32.SYS"},
       [](const fs::path& d) {
         ::mkfifo((d / "DOOR32.SYS").c_str(), 0600);
         return std::vector<std::pair<int, int>>{};
       },
       65,
       "bbsad: %D/DOOR32.SYS: a FIFO, not a drop file"},
      {"100 MB",
       {"--door", "%D/DOOR.SYS"},
       [](const fs::path& d) {
         WriteFile(d / "DOOR.SYS", "");
         fs::resize_file(d / "DOOR.SYS", 100'000'000);
         return std::vector<std::pair<int, int>>{};
       },
       65,
       "bbsad: %D/DOOR.SYS: is 100000000 bytes, too long for a drop file"},
      {"a link to a secret",
       {"--door", "%D/DOOR32.SYS"},
       [](const fs::path& d) {
         WriteFile(d / "secret", "root:$6$hash:19000:0:99999:7:::\n");
         fs::create_symlink(d / "secret", d / "DOOR32.SYS");
         return std::vector<std::pair<int, int>>{};
       },
       65,
       "bbsad: %D/DOOR32.SYS: line 1 (connection type: 0 local, 1 serial, 2 telnet) is not a "
       "number from 0 to 2"},
      {"the drop file after the options",
       {"--door", "--utf8", "%D/DOOR32.SYS"},
       [](const fs::path& d) {
         WriteFile(d / "DOOR32.SYS", "7\r\n");
         return std::vector<std::pair<int, int>>{};
       },
       65,
       "bbsad: %D/DOOR32.SYS: line 1 (connection type: 0 local, 1 serial, 2 telnet) is \"7\", "
       "not a number from 0 to 2"},
      {"a listening socket for the handle",
       {"--door", "%D/DOOR32.SYS"},
       [&](const fs::path& d) {
         WriteFile(d / "DOOR32.SYS", "2\r\n5\r\n0\r\n");
         const int listening = keep(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
         sockaddr_in address{};
         address.sin_family = AF_INET;
         address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
         ::listen(listening, 1);
         return std::vector<std::pair<int, int>>{{listening, 5}};
       },
       69,
       "bbsad: %D/DOOR32.SYS: line 2 (connection handle) 5 is a socket with no caller on it (a "
       "listening or unconnected one), not a telnet connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory directory;
    auto fill = [&](std::string text) {
      for (std::size_t at = text.find("%D"); at != std::string::npos; at = text.find("%D")) {
        text.replace(at, 2, directory.Path().string());
      }
      return text;
    };
    std::vector<std::pair<int, int>> fds = c.setup(directory.Path());
    int error_pipe[2];
    ASSERT_EQ(::pipe2(error_pipe, O_CLOEXEC), 0);
    fds.emplace_back(error_pipe[1], 2);
    std::vector<std::string> argv = {"/usr/bin/timeout", "20", BBSAD_PROGRAM};
    for (const std::string& argument : c.arguments) {
      argv.push_back(fill(argument));
    }
    const auto start = std::chrono::steady_clock::now();
    Child door = Spawn(argv, fds, {"TMPDIR=" + directory.Path().string()}, directory.Path());
    ::close(error_pipe[1]);
    EXPECT_EQ(door.Wait(), c.exit_code);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the door waited";
    Caller errors(error_pipe[0], error_pipe[0], false);
    errors.ReadUntil([](const std::string&) { return false; }, 2s);
    EXPECT_EQ(errors.Got().bytes, fill(c.message) + "\n");
    for (const int fd : opened) {
      ::close(fd);
    }
    opened.clear();
  }
}

// A stdio door whose standard output the board closed: the show must not go into standard
// error, the board's log, which would take the free number.
TEST(DoorLoopback, AStdioDoorWithItsOutputClosedSaysSoAndShowsNothing) {
  TemporaryDirectory directory;
  const fs::path log = directory.Path() / "board.log";
  const int status =
      std::system(("cd '" + directory.Path().string() +
                   "' && TMPDIR=. timeout 20 '" BBSAD_PROGRAM "' --door </dev/null >&- 2>board.log")
                      .c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 69) << status;
  EXPECT_EQ(ReadFile(log),
            "bbsad: standard input or output is closed: a stdio door's caller is on both\n");
}

}  // namespace

namespace {

std::string Shell(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  ::pclose(pipe);
  return output;
}

std::vector<std::string> PaneRows(const std::string& tmux) {
  std::vector<std::string> rows;
  std::string text = Shell(tmux + " capture-pane -p -t 0");
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    rows.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  rows.resize(TextScreen::kRows);
  return rows;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// The advert's row as a terminal that decodes code page 437 shows it.
std::string AdvertRowText(int row) {
  std::string text;
  for (int column0 = 0; column0 < TextScreen::kColumns; ++column0) {
    const uint8_t c = AdvertCell(row - 1, column0).character;
    text +=
        c == 0 || c == ' ' || c == 0xFF ? std::string(" ") : std::string(cp437::kToUtf8[c].View());
  }
  return Trimmed(text);
}

// A person's telnet client in a UTF-8 terminal, the door told so: what the caller reads on
// the screen, row for row.
TEST(DoorLoopback, TelnetClientUnderTmuxShowsTheAdvertInUtf8) {
  TemporaryDirectory directory;
  const fs::path board = directory.Path() / "board.sh";
  WriteFile(board, BoardScript("--utf8"), true);
  Listener listener;
  const std::string tmux = "env -u TMUX LC_ALL=C.UTF-8 tmux -u -L bbsad-door-" +
                           std::to_string(::getpid()) + "-" + std::to_string(listener.Port());
  // The pane and its telnet client go on every way out of the test, a failed one too.
  struct TmuxServer {
    std::string tmux;
    ~TmuxServer() { Shell(tmux + " kill-server"); }
  } server_guard{tmux};
  Shell(tmux + " -f /dev/null new-session -d -x 80 -y 25 'telnet -8 127.0.0.1 " +
        std::to_string(listener.Port()) + "'");
  Shell(tmux + " set-option -g status off");
  const int accepted = listener.Accept(30s);
  ASSERT_GE(accepted, 0) << PaneRows(tmux)[0];
  Child server = Spawn({"/usr/sbin/telnetd", "-h", "-E", board.string()},
                       {{accepted, 0}, {accepted, 1}, {accepted, 2}}, {}, directory.Path());
  ::close(accepted);
  const std::string message = Message();
  auto advert_up = [&](const std::vector<std::string>& rows) {
    for (int row = 1; row <= TextScreen::kRows; ++row) {
      if (row != 22 && Trimmed(rows[row - 1]) != AdvertRowText(row)) {
        return false;
      }
    }
    const std::string running = Trimmed(rows[21]);
    return running.size() > 20 &&
           (message + message).find(running.substr(0, 20)) != std::string::npos;
  };
  std::vector<std::string> rows;
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!advert_up(rows = PaneRows(tmux)) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(advert_up(rows)) << [&] {
    std::string all;
    for (const std::string& row : rows) {
      all += row + "\n";
    }
    return all;
  }();
  Shell(tmux + " send-keys -t 0 -l x");
  while (Trimmed(PaneRows(tmux)[2]) != std::string(kBack) + "0" &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  rows = PaneRows(tmux);
  EXPECT_EQ(Trimmed(rows[0]), ClosingLine());
  EXPECT_EQ(Trimmed(rows[2]), std::string(kBack) + "0");
  Shell(tmux + " kill-server");
  server.Wait();
}

}  // namespace
