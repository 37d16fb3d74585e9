// The same show on every host, laid beside the virtual PC's: each host writes its frame
// log (BBSAD_FRAME_LOG) while it plays the show, the virtual PC plays it again with the
// same screen before it and the key where the host's program found it, and the host's
// pictures must be the reference's, in order, each up when the reference had it up within
// the host's tolerance. One test program per board, since each carries its board's block.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "codepage/cp437.h"
#include "tests/board/make_tool.h"
#if IDENTITY_DOSBOX
#include "tests/dos/dosbox_session.h"
#endif
#include "tests/identity/frame_compare.h"
#include "tests/identity/reference_show.h"
#include "tests/terminal/tmux_pane.h"
#include "vpc/framelog/frame_log.h"

namespace {

namespace fs = std::filesystem;

constexpr bool kMadeBoard = IDENTITY_MADE_BOARD != 0;
constexpr uint64_t kRefreshUs = 1'000'000 / 70;
// The user presses a key this long after the show began: in the message, which starts
// about 4.3 s in.
constexpr auto kKeyAfter = std::chrono::milliseconds(6'000);
constexpr auto kPatience = std::chrono::seconds(60);

// The program every host runs: bbsad itself, or the advert made from the test board.
fs::path Program() {
  if (!kMadeBoard) {
    return BBSAD_PROGRAM;
  }
  static TempDir dir;
  static const fs::path made = [] {
    const fs::path path = dir.path / "advert";
    const MakeResult result =
        RunMake({IDENTITY_BOARD_DIR, "-o", path.string(), "--program", BBSAD_PROGRAM});
    EXPECT_EQ(result.status, 0) << result.output;
    return path;
  }();
  return made;
}

FrameLogRecord ReadLog(const fs::path& path) {
  std::string error;
  std::optional<FrameLogRecord> record = ReadFrameLog(path.string(), error);
  EXPECT_TRUE(record.has_value()) << error;
  return record ? *record : FrameLogRecord{};
}

// The host's log against the virtual PC's show of it.
enum class Sound { kNotLogged, kIdentical };

// With kIdentical, the host's sound blocks must be the reference's, sample for sample: the
// same mixer playing the same module.
void ExpectSameShow(const fs::path& host_log,
                    FrameTolerance tolerance,
                    const fs::path& dir,
                    Sound sound = Sound::kNotLogged,
                    std::vector<uint8_t>* reference_sound = nullptr) {
  const FrameLogRecord host = ReadLog(host_log);
  tolerance.fonts = host.fonts;
  const FrameLogRecord reference = ReferenceShow(Program(), host, dir / "vpc.log", reference_sound);
  ASSERT_FALSE(reference.frames.empty());
  const FrameComparison comparison = CompareFrames(reference.frames, host.frames, tolerance,
                                                   reference.end_wall_us.value_or(UINT64_MAX));
  std::printf("identity %s: %s\n", host.host.c_str(), comparison.Report().c_str());
  EXPECT_TRUE(comparison.faults.empty()) << host.host << ": " << comparison.Report();
  if (sound == Sound::kIdentical) {
    ASSERT_FALSE(host.sound.empty()) << "the host logged no sound";
    EXPECT_EQ(host.sound.size(), reference.sound.size()) << "blocks of sound";
    for (std::size_t i = 0; i < std::min(host.sound.size(), reference.sound.size()); ++i) {
      const LoggedSound& a = host.sound[i];
      const LoggedSound& b = reference.sound[i];
      ASSERT_TRUE(a.first_sample == b.first_sample && a.samples == b.samples && a.crc32 == b.crc32)
          << "the sound differs in the block from sample " << b.first_sample;
    }
    std::printf("identity %s: %zu blocks of sound, %llu samples, identical\n", host.host.c_str(),
                host.sound.size(),
                static_cast<unsigned long long>(host.sound.back().first_sample +
                                                host.sound.back().samples));
  }
}

std::string Quoted(const fs::path& path) {
  return ShellQuoted(path.string());
}

// Hosts on the real clock are compared in the optimised build only.
constexpr bool kSanitized = BBSAD_SANITIZED;

TEST(Identity, Recorder) {
  TempDir dir;
  const fs::path log = dir.path / "record.log";
  const std::string command =
      std::string(kFrameLogVariable) + "=" + Quoted(log) + " timeout 120 " +
      ShellQuoted(BBSAD_RECORD) + (kMadeBoard ? " " + Quoted(Program()) : std::string()) +
      " --key-at 6 -o " + Quoted(dir.path / "show.wav") + " </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The video's refreshes on the show's own clock: exact.
  ExpectSameShow(log, FrameTolerance{.early_us = 0, .late_us = 0, .must_show_us = kRefreshUs + 1},
                 dir.path, Sound::kIdentical);
}

// The samples of an 8-bit mono WAV file, empty when there are none.
std::vector<uint8_t> WavSamples(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const auto* size_bytes = reinterpret_cast<const uint8_t*>(bytes.data() + at + 4);
    const std::size_t size = size_bytes[0] | size_bytes[1] << 8 | size_bytes[2] << 16 |
                             static_cast<std::size_t>(size_bytes[3]) << 24;
    if (bytes.compare(at, 4, "data") == 0) {
      const std::size_t end = std::min(bytes.size(), at + 8 + size);
      return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

constexpr int kPaneReadings = 8;
constexpr auto kPaneReadingEvery = std::chrono::milliseconds(130);
constexpr uint64_t kCapturePollUs = 20'000;  // the tmux tests' poll
constexpr uint64_t kTerminalToleranceUs = kCapturePollUs;

struct PaneReading {
  uint64_t before_us = 0;  // steady clock
  uint64_t after_us = 0;
  std::vector<std::string> rows;
};

// A logged frame's characters as the terminal writes them, a row each, trailing spaces cut
// as capture-pane cuts them.
std::vector<std::string> FrameText(const LoggedFrame& frame) {
  std::vector<std::string> rows;
  for (int row = 0; row < frame.rows; ++row) {
    std::string text;
    for (int column = 0; column < frame.columns; ++column) {
      const std::size_t at = static_cast<std::size_t>((row * frame.columns + column) * 4);
      const auto character =
          static_cast<uint8_t>(std::stoi(frame.cells.substr(at, 2), nullptr, 16));
      text += cp437::kToUtf8[character].View();
    }
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    rows.push_back(std::move(text));
  }
  return rows;
}

// Each reading of the pane is the text of a frame the log has up at the time, within one
// capture poll: the log is what the terminal showed.
void ExpectPaneShowedTheLog(const FrameLogRecord& log, const std::vector<PaneReading>& readings) {
  ASSERT_TRUE(log.origin_wall_us.has_value());
  int matched = 0;
  for (const PaneReading& reading : readings) {
    std::vector<std::string> rows = reading.rows;
    for (std::string& row : rows) {
      while (!row.empty() && row.back() == ' ') {
        row.pop_back();
      }
    }
    const uint64_t from_us = reading.before_us - *log.origin_wall_us - kCapturePollUs;
    const uint64_t to_us = reading.after_us - *log.origin_wall_us + kCapturePollUs;
    bool found = false;
    for (std::size_t i = 0; i < log.frames.size() && !found; ++i) {
      const uint64_t up_us = log.frames[i].wall_us;
      const uint64_t down_us = i + 1 < log.frames.size() ? log.frames[i + 1].wall_us : UINT64_MAX;
      found = up_us <= to_us && down_us >= from_us && FrameText(log.frames[i]) == rows;
    }
    matched += found ? 1 : 0;
    EXPECT_TRUE(found) << "the pane at " << (reading.before_us - *log.origin_wall_us) / 1000
                       << " ms showed no frame the log had up then; row 22: [" << rows[21] << "]";
  }
  std::printf("identity terminal: %d of %zu readings of the pane were the log's frames\n", matched,
              readings.size());
}

// The terminal host in a tmux pane, as a user runs it at the prompt. Its presentations are
// on the real clock; the pane is read back one capture poll (20 ms) apart in the tmux
// tests, which is what its pictures may be late or early by.
TEST(Identity, TerminalInTmux) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizer build runs several times slower on the real clock; its "
                    "timing is the optimised build's to show";
  }
  tmux_pane::RunDirectory dir;
  tmux_pane::Pane pane(80, 25, dir.path, true);
  ASSERT_TRUE(pane.Started());
  const fs::path log = dir.path / "terminal.log";
  const fs::path wav = dir.path / "terminal.wav";
  pane.Line("clear; " + std::string(kFrameLogVariable) + "=" + Quoted(log) +
            " BBSAD_CAPTURE_WAV=" + Quoted(wav) + " " + Quoted(Program()) + "; echo \"exit=$?\"");
  ASSERT_TRUE(pane.WaitForAltScreen()) << pane.Text();
  // While the message runs, what the pane shows, read as the tmux tests read it, each with
  // the steady clock's readings before and after.
  std::this_thread::sleep_for(kKeyAfter - kPaneReadings * kPaneReadingEvery);
  std::vector<PaneReading> readings;
  for (int i = 0; i < kPaneReadings; ++i) {
    const uint64_t before_us = FrameLog::WallNowUs();
    std::vector<std::string> rows = pane.Rows();
    readings.push_back(PaneReading{before_us, FrameLog::WallNowUs(), std::move(rows)});
    std::this_thread::sleep_for(kPaneReadingEvery);
  }
  pane.Keys(" ");
  ASSERT_TRUE(pane.WaitForExit()) << pane.Text();
  EXPECT_NE(pane.Text().find("exit=0"), std::string::npos) << pane.Text();
  // Every picture up longer than the terminal's 70 Hz cap is sent.
  std::vector<uint8_t> reference_sound;
  ExpectSameShow(log,
                 FrameTolerance{.early_us = kTerminalToleranceUs,
                                .late_us = kTerminalToleranceUs,
                                .must_show_us = kRefreshUs + 2'000},
                 dir.path, Sound::kNotLogged, &reference_sound);
  ExpectPaneShowedTheLog(ReadLog(log), readings);
  // The sound the PC speaker played on the real clock (BBSAD_CAPTURE_WAV) is the virtual
  // PC's sample for sample; the music stops when the program stops it on the real clock,
  // as late as the terminal's frames may be.
  const std::vector<uint8_t> sound = WavSamples(wav);
  ASSERT_FALSE(reference_sound.empty());
  ASSERT_GE(sound.size(), reference_sound.size());
  EXPECT_LE(sound.size() - reference_sound.size(), kTerminalToleranceUs * 11'000 / 1'000'000);
  const auto differs = std::mismatch(reference_sound.begin(), reference_sound.end(), sound.begin());
  EXPECT_EQ(differs.first, reference_sound.end())
      << "the sound differs from sample " << differs.first - reference_sound.begin();
  std::printf("identity terminal: %zu samples of sound, the virtual PC's %zu and %zu more\n",
              sound.size(), reference_sound.size(), sound.size() - reference_sound.size());
}

// The door over a loopback connection, as a board starts it for a caller on stdio, with
// palette changes sent so that the fades and flashes reach the caller. The caller has a
// frame once all its bytes are written, which on the loopback takes well under 2 ms.
TEST(Identity, DoorOverLoopback) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizer build runs several times slower on the real clock; its "
                    "timing is the optimised build's to show";
  }
  TempDir dir;
  const fs::path log = dir.path / "door.log";
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(door, 0);
  ::close(listener);
  const std::string program = Program().string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(door, STDIN_FILENO);
    ::dup2(door, STDOUT_FILENO);
    ::setenv(kFrameLogVariable, log.c_str(), 1);
    if (::chdir(dir.path.c_str()) == 0) {
      ::execl(program.c_str(), program.c_str(), "--door", "--palette", "osc4",
              static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(door);
  // The caller reads everything and presses a key while the message runs.
  const auto start = std::chrono::steady_clock::now();
  bool key_sent = false;
  while (std::chrono::steady_clock::now() - start < kPatience) {
    pollfd ready{.fd = caller, .events = POLLIN, .revents = 0};
    ::poll(&ready, 1, 10);
    char buffer[65536];
    if ((ready.revents & (POLLIN | POLLHUP)) != 0 && ::read(caller, buffer, sizeof buffer) <= 0) {
      break;
    }
    if (!key_sent && std::chrono::steady_clock::now() - start >= kKeyAfter) {
      key_sent = ::write(caller, " ", 1) == 1;
    }
  }
  ::close(caller);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ExpectSameShow(
      log, FrameTolerance{.early_us = 2'000, .late_us = 2'000, .must_show_us = kRefreshUs + 2'000},
      dir.path);
}

// The page bbsad-make --html makes, in headless Chromium: on the page's own clock, each
// picture goes up at the first animation frame (60 Hz) at or after its refresh (70 Hz); on
// the test's virtual clock, a refresh at a time, exactly.
void PlayPage(const std::string& mode, const FrameTolerance& tolerance) {
  TempDir dir;
  const fs::path page = dir.path / "page.html";
  const MakeResult made =
      kMadeBoard ? RunMake({"--html", "--program", Program().string(), "-o", page.string()})
                 : RunMake({BBSAD_BOARD_DIR, "--module", BBSAD_MODULE_FILE, "--html", "-o",
                            page.string()});
  ASSERT_EQ(made.status, 0) << made.output;
  const fs::path log = dir.path / "page.log";
  const std::string command = "timeout 120 " + ShellQuoted(BBSAD_NODE) + " " +
                              ShellQuoted(IDENTITY_PAGE_LOG) + " " + Quoted(page) + " " +
                              Quoted(log) + " " + mode + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ExpectSameShow(log, tolerance, dir.path);
}

TEST(Identity, PageInChromium) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizer build runs several times slower on the real clock; its "
                    "timing is the optimised build's to show";
  }
  constexpr uint64_t kAnimationFrameUs = 1'000'000 / 60;
  PlayPage("clock", FrameTolerance{.early_us = 2'000,
                                   .late_us = kAnimationFrameUs + 5'000,
                                   .must_show_us = kRefreshUs + kAnimationFrameUs + 2'000,
                                   .own_ending = true});
}

TEST(Identity, PageOnTheTestClock) {
  PlayPage("test",
           FrameTolerance{
               .early_us = 0, .late_us = 0, .must_show_us = kRefreshUs + 1, .own_ending = true});
}

#if IDENTITY_DOSBOX
// BBSAD.EXE in DOSBox. The DOS program has no room for a log writer of its own (its file
// must stay within 64,408 bytes), so its log is made of RUNNER.EXE's copies of the screen
// and the VGA's look (cells, the 16 colours, the blink bit) at BIOS ticks: four a run, all
// the runner has room for, in the message and the wipe, where reading the DAC disturbs no
// palette write, and one after the end. Two runs copy at different ticks. The times count
// from the show's last DOS call before the strobe, just before the fade-out starts, as the
// virtual PC's count from its first wait; each copy must be the reference's picture up
// within one BIOS tick of it, in order. The shown font is held by the DOSBox look tests.
constexpr uint64_t kBiosTickUs = 65536ULL * 1'000'000 / 1'193'182;
constexpr uint64_t kPitHz = 1'193'182;
constexpr uint16_t kDosKeyTick = 150;

DisplayFrame DosDisplay(const DosScreen& screen, const ScreenLook& look) {
  DisplayFrame frame;
  for (std::size_t c = 0; c < 2000; ++c) {
    frame.cells[c] =
        ScreenCell{.character = screen.bytes[2 * c], .attribute = screen.bytes[2 * c + 1]};
  }
  for (int c = 0; c < 16; ++c) {
    const uint32_t packed = look.dac[static_cast<std::size_t>(1 + c)];
    frame.text_colours[static_cast<std::size_t>(c)] =
        DacColour{static_cast<uint8_t>(packed >> 12 & 63), static_cast<uint8_t>(packed >> 6 & 63),
                  static_cast<uint8_t>(packed & 63)};
  }
  frame.blink_enabled = (look.mode_control & 0x08) != 0;
  return frame;
}

// The screen before the show, as the log would read it back.
LoggedFrame DosFrame(const DosScreen& screen, const ScreenLook& look) {
  const DisplayFrame frame = DosDisplay(screen, look);
  // Through the log's own writer and reader, as every host's frames go.
  TempDir dir;
  {
    FrameLog log((dir.path / "one.log").string(), "dos", FrameLog::kNoFont);
    log.Frame(frame, 0, 0);
  }
  const FrameLogRecord record = ReadLog(dir.path / "one.log");
  return record.frames.empty() ? LoggedFrame{} : record.frames.front();
}

TEST(Identity, DosBox) {
  DosBoxSession session;
  const fs::path exe = session.Drive() / "SHOW.EXE";
  if (kMadeBoard) {
    const MakeResult made = RunMake({IDENTITY_BOARD_DIR, "--dos", "-o", exe.string()});
    ASSERT_EQ(made.status, 0) << made.output;
  } else {
    fs::copy_file(BBSAD_DOS_EXE, exe);
  }
  const std::vector<std::pair<std::string, std::string>> runs = {{"RUNA", "84 96 108 120"},
                                                                 {"RUNB", "132 144 156 162"}};
  for (const auto& [name, ticks] : runs) {
    session.Command("RUNNER +" + name + " SHOW.EXE " + std::to_string(kDosKeyTick) + " " + ticks);
  }
  ASSERT_TRUE(session.Run(std::chrono::seconds(150))) << session.Log();
  for (const auto& [name, ticks] : runs) {
    SCOPED_TRACE(name);
    const RunnerResult run = session.Result(name);
    ASSERT_EQ(run.Value("exec_error"), 0);
    ASSERT_EQ(run.Value("exit"), 0);
    ASSERT_EQ(run.screens.size(), 6U);
    ASSERT_EQ(run.looks.size(), 6U);
    const auto origin = static_cast<uint64_t>(run.Value("dos_call_before_pause"));
    const auto start_tick = static_cast<uint64_t>(run.Value("start_tick"));
    auto at_us = [&](uint64_t tick) {
      return (((start_tick + tick) << 16) - origin) * 1'000'000 / kPitHz;
    };
    TempDir dir;
    const fs::path log_path = dir.path / (name + ".log");
    {
      FrameLog log(log_path.string(), "dos", FrameLog::kNoFont);
      log.SetOrigin(0, 0);
      for (std::size_t i = 1; i < run.screens.size(); ++i) {
        // A timed copy is taken at its tick's start; the last, once the program has ended,
        // somewhere in its tick: its picture is up by the tick's end.
        const bool last = i + 1 == run.screens.size();
        const uint64_t t = at_us(static_cast<uint64_t>(run.copy_ticks[i]) + (last ? 1 : 0));
        log.Frame(DosDisplay(run.screens[i], run.looks[i]), t, t);
      }
      log.Key(at_us(kDosKeyTick), at_us(kDosKeyTick));
    }
    const FrameLogRecord host = ReadLog(log_path);
    LoggedFrame start = DosFrame(run.screens[0], run.looks[0]);
    start.cursor_column = static_cast<int>(run.Value("cursor_column"));
    start.cursor_row = static_cast<int>(run.Value("cursor_row"));
    const FrameLogRecord reference =
        ReferenceShow(Program(), start, at_us(kDosKeyTick), 0, dir.path / "vpc.log");
    ASSERT_FALSE(reference.frames.empty());
    const FrameComparison comparison = CompareFrames(reference.frames, host.frames,
                                                     FrameTolerance{.early_us = kBiosTickUs,
                                                                    .late_us = kBiosTickUs,
                                                                    .must_show_us = UINT64_MAX / 4,
                                                                    .fonts = false});
    std::printf("identity dos %s: %s\n", name.c_str(), comparison.Report().c_str());
    EXPECT_TRUE(comparison.faults.empty()) << comparison.Report();
  }
}
#endif

#if !IDENTITY_MADE_BOARD
// The comparison itself, once, with the default board: the reference against itself passes,
// and a host whose waits run 5 % slow, or that leaves out a picture that stood, does not.
TEST(Identity, ComparisonCatchesASlowHostAndAMissingPicture) {
  TempDir dir;
  FrameLogRecord user;
  LoggedFrame blank;
  blank.rows = 25;
  blank.columns = 80;
  for (int i = 0; i < 2000; ++i) {
    blank.cells += "2007";
  }
  user.frames.push_back(blank);
  user.key_show_us = 6'000'000;
  const FrameLogRecord reference = ReferenceShow(Program(), user, dir.path / "vpc.log");
  ASSERT_GT(reference.frames.size(), 100U);
  const FrameTolerance tolerance{.early_us = 20'000, .late_us = 20'000};

  EXPECT_TRUE(CompareFrames(reference.frames, reference.frames, tolerance).faults.empty());

  std::vector<LoggedFrame> slow = reference.frames;
  for (LoggedFrame& frame : slow) {
    frame.wall_us = frame.wall_us * 105 / 100;
  }
  EXPECT_FALSE(CompareFrames(reference.frames, slow, tolerance).faults.empty());

  // The advert with the message's first step, which stands for 100 ms.
  std::vector<LoggedFrame> missing = reference.frames;
  std::size_t longest = 0;
  for (std::size_t i = 1; i + 1 < missing.size(); ++i) {
    if (missing[i + 1].wall_us - missing[i].wall_us >= 100'000) {
      longest = i;
      break;
    }
  }
  ASSERT_NE(longest, 0U);
  missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(longest));
  EXPECT_FALSE(CompareFrames(reference.frames, missing, tolerance).faults.empty());
}
#endif

}  // namespace
