/*
 * Checks the windowed show from the inside and from the outside. Picture placement and key codes
 * are tested as plain functions, one whole show runs inside the test process on a virtual clock
 * with SDL's dummy driver, and the built program runs as a child process judged by its wait
 * status, its output and the files it leaves. For those children tempmod.mod is the marker: its
 * appearance means the show is running, and it must be gone once the process has ended.
 * Environment variables are shared by the test process and its children, so SDL_VIDEODRIVER, once
 * set by a test, stays set until something unsets it.
 */
#include "hosts/window/window_host.h"

#include "hosts/vga/vga_rom_font.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "hosts/vga/dos_prompt.h"
#include "hosts/window/bios_keys.h"
#include "show/program.h"
#include "tests/support/test_pc.h"
#include "tests/window/x_client.h"

namespace {

// SDL_Rect is a plain C struct without an equality operator, so the placement test needs this one.
bool operator==(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The height is a whole multiple of 400 lines where one fits, and the width is 4/3 of it rounded
// down. A 1920x1080 window takes 800 lines, so 1066 dots, and the rest is halved: (1920 - 1066) /
// 2 = 427 and (1080 - 800) / 2 = 140. When not even 400 lines fit, the largest 4:3 box is used: a
// window 500 wide cannot hold 533 dots, so it gets 500 x 375 with (1000 - 375) / 2 = 312 above.
TEST(WindowPicture, FourByThreeByWholeLinesCentredInTheWindow) {
  struct Case {
    const char* name;
    int width, height;
    SDL_Rect rect;
  };
  const Case cases[] = {
      {.name = "the window's own size", .width = 1066, .height = 800, .rect = {0, 0, 1066, 800}},
      {.name = "full HD", .width = 1920, .height = 1080, .rect = {427, 140, 1066, 800}},
      {.name = "just over 400 lines", .width = 640, .height = 480, .rect = {53, 40, 533, 400}},
      {.name = "under 400 lines", .width = 300, .height = 200, .rect = {17, 0, 266, 200}},
      {.name = "narrow and tall", .width = 500, .height = 1000, .rect = {0, 312, 500, 375}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SDL_Rect rect = PictureRect(c.width, c.height);
    EXPECT_TRUE(rect == c.rect) << rect.x << "," << rect.y << " " << rect.w << "x" << rect.h;
  }
}

// Both sides limit the multiple. An area of 1366x728 is wide enough for 1066 but 728 is less than
// 800, so the window opens at 533x400; 1000x1400 has the height for three times 400 but not the
// width for even twice. Below 400 lines the size shrinks to what fits: 360 lines give 360 * 4 / 3
// = 480.
TEST(WindowPicture, OpensAtTheLargestWholeMultipleThatFitsTheDisplay) {
  struct Case {
    const char* name;
    int usable_width, usable_height;
    int width, height;
  };
  const Case cases[] = {
      {.name = "full HD",
       .usable_width = 1920,
       .usable_height = 1040,
       .width = 1066,
       .height = 800},
      {.name = "just too short for twice",
       .usable_width = 1366,
       .usable_height = 728,
       .width = 533,
       .height = 400},
      {.name = "tall but narrow",
       .usable_width = 1000,
       .usable_height = 1400,
       .width = 533,
       .height = 400},
      {.name = "smaller than the picture",
       .usable_width = 500,
       .usable_height = 360,
       .width = 480,
       .height = 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SDL_Point size = OpeningSize(c.usable_width, c.usable_height);
    EXPECT_EQ(size.x, c.width);
    EXPECT_EQ(size.y, c.height);
  }
}

// Arguments are never taken for a request to run the show: --help prints the usage, anything
// else is refused, and neither leaves a temporary module behind.
TEST(WindowCommandLine, HelpPrintsTheUsageAndAnythingElseIsRefused) {
  struct Case {
    const char* name;
    const char* arguments;
    int exit_code;
    const char* says;
  };
  const Case cases[] = {
      {.name = "--help", .arguments = "--help", .exit_code = 0, .says = "usage: bbsad-window"},
      {.name = "-h", .arguments = "-h", .exit_code = 0, .says = "usage: bbsad-window"},
      {.name = "an unknown option",
       .arguments = "--full",
       .exit_code = 2,
       .says = "bbsad-window: takes no arguments (--full)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;  // for its directory
    // The shell merges standard error into the pipe, so one string holds whatever the program
    // prints. The timeout turns a hang into exit status 124, which matches none of the expected
    // codes.
    const std::string command = "cd '" + pc.directory.string() + "' && timeout 20 '" +
                                BBSAD_WINDOW_PROGRAM + "' " + c.arguments + " 2>&1 </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // The pipe is read to its end before pclose, so a child with much to say cannot block on a
    // full pipe while the test waits for it.
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, got);
    }
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
  }
}

// The high byte is the keyboard scan code and the low byte the character: A is 0x1E with 'a' 0x61
// or 'A' 0x41. Shift and Caps Lock together cancel out for letters, and Caps Lock leaves digits
// alone, so 1 stays 0x31. Ctrl+C carries the control character 3, while Alt+X, F1 and the arrow
// carry 0. A modifier alone, or Ctrl+1, yields no code at all.
TEST(BiosKeys, KeysComeAsTheBiosBuffersThem) {
  struct Case {
    SDL_Scancode scancode;
    uint16_t modifiers;
    std::optional<uint16_t> code;
  };
  const Case cases[] = {
      {SDL_SCANCODE_A, KMOD_NONE, 0x1E61},
      {SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E41},
      {SDL_SCANCODE_A, KMOD_CAPS, 0x1E41},
      {SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, 0x1E61},
      {SDL_SCANCODE_1, KMOD_LSHIFT, 0x0221},
      {SDL_SCANCODE_1, KMOD_CAPS, 0x0231},
      {SDL_SCANCODE_C, KMOD_LCTRL, 0x2E03},
      {SDL_SCANCODE_X, KMOD_LALT, 0x2D00},
      {SDL_SCANCODE_SPACE, KMOD_NONE, 0x3920},
      {SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C0D},
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x011B},
      {SDL_SCANCODE_F1, KMOD_NONE, 0x3B00},
      {SDL_SCANCODE_UP, KMOD_NONE, 0x4800},
      {SDL_SCANCODE_SLASH, KMOD_LSHIFT, 0x353F},
      {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {SDL_SCANCODE_1, KMOD_LCTRL, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    EXPECT_EQ(BiosKey(c.scancode, c.modifiers), c.code);
  }
}

// Queues a key press with no modifiers, as if it came from the keyboard. SDL's event queue must
// already be running, so a WindowHost has to exist first. A failed assertion here returns from
// this function only; the calling test is marked as failed but goes on.
void PushKey(SDL_Scancode scancode) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  event.key.state = SDL_PRESSED;
  // SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it and a
  // negative value is an error.
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

class WindowShow : public ::testing::Test {
 protected:
  // The driver must be chosen before SDL's video starts, which is why it is set here and not in
  // the test bodies. The program forked in the signal test inherits it.
  void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
};

TEST_F(WindowShow, WholeShowEndsOnAKeyFromTheEventQueueAndTheWindowShowsThePromptAfter) {
  const VgaFonts& fonts = RomVgaFonts();
  MachineConfig config = DosPromptConfig();
  config.program_path = BBSAD_BUILT_PROGRAM;
  TestPc pc(config);
  // SDL's dummy display is 1024x768, where the window would open at one line a line.
  WindowHost host(pc.machine, fonts, SDL_Point{1066, 800});
  bool key_sent = false;
  // The time passed in is the machine's virtual time, so the key falls six seconds into the show
  // however fast the test runs. The flag keeps later calls from queueing it again.
  host.before_events = [&](uint64_t now_us) {
    if (!key_sent && now_us >= 6'000'000) {
      key_sent = true;
      PushKey(SDL_SCANCODE_K);
    }
  };
  int exit_code = -1;
  {
    // The host is hooked in only for this block; afterwards the test calls it by hand. The machine
    // and the host both outlive the block.
    const ScopedHostHooks presenting(pc.machine.host_hooks, host);
    exit_code = pc.Run(&ProgramMain);
  }
  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(key_sent);
  // 0x25 is the scan code of K and 0x6B is 'k'. The key ends the show but stays in the keyboard
  // buffer.
  EXPECT_EQ(pc.machine.keyboard.Peek(), std::optional<uint16_t>(0x256B));  // left unread
  // Drawn as it changed, never faster than the display's 70 Hz.
  EXPECT_GT(host.FramesShown(), 100U);
  // The bound follows the virtual clock: after 10 s it is 10 * 70 + 2 = 702. The 2 leaves room for
  // frames at the edges of the interval.
  EXPECT_LE(host.FramesShown(), pc.clock.NowUs() * 70 / 1'000'000 + 2);

  // The user's screen, the closing line under the prompt that started the show, and DOS's
  // prompt again after a line end, with the cursor after it.
  const int prompt_row = static_cast<int>(dos_prompt::Lines().size());
  EXPECT_EQ(RowText(pc.machine, prompt_row).substr(0, 12), "C:\\BBS>bbsad");
  EXPECT_NE(RowText(pc.machine, prompt_row + 1).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(RowText(pc.machine, prompt_row + 3).substr(0, 8), "C:\\BBS> ");
  EXPECT_EQ(pc.machine.bios.CursorRow0() + 1, prompt_row + 3);
  // "C:\BBS>" fills columns 1 to 7, so the cursor waits in column 8. The BIOS positions count from
  // 0, hence the + 1.
  EXPECT_EQ(pc.machine.bios.CursorColumn0() + 1, 8);

  // At the prompt only the cursor blinks: each blink sends the cursor's lines, no more.
  for (int blink = 0; blink < 4; ++blink) {
    const uint64_t before = host.RowsSent();
    // Moves the clock on by one cursor phase. Multiplying before dividing keeps the fraction of a
    // refresh from being lost early.
    pc.clock.AdvanceUs(vga_timing::kCursorFrames * 1'000'000 / vga_timing::kRefreshHz);
    host.BeforeWait(0);
    const uint64_t sent = host.RowsSent() - before;
    EXPECT_GT(sent, 0U) << "blink " << blink;
    // A text row is 400 / 25 = 16 lines high, so more than 16 would mean that something besides
    // the cursor's row was sent again.
    EXPECT_LE(sent, 16U) << "blink " << blink;
  }

  // Queued before the call, because the call waits for a key and nothing else in this test would
  // supply one.
  PushKey(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(host.ShowPromptUntilKey());

  // The window holds the VGA picture of that screen in a 4:3 box: each picture pixel's
  // centre in the window has its colour, and the bars beside it are black.
  const RgbPicture window = host.ReadPixels();
  ASSERT_EQ(window.width, 1066);
  ASSERT_EQ(window.height, 800);
  VgaImage expected;
  // Drawn for the refresh the host showed last, so that the blinking cursor is in the same phase
  // in both pictures.
  DrawVgaPicture(pc.machine.display.Frame(), fonts, host.LastRefresh(), expected);
  const SDL_Rect rect = PictureRect(window.width, window.height);
  int differing = 0;
  for (int y = 0; y < VgaImage::kHeight; ++y) {
    for (int x = 0; x < VgaImage::kWidth; ++x) {
      const int wx = rect.x + static_cast<int>((x + 0.5) * rect.w / VgaImage::kWidth);
      const int wy = rect.y + static_cast<int>((y + 0.5) * rect.h / VgaImage::kHeight);
      const uint8_t* got = &window.rgb[static_cast<size_t>((wy * window.width + wx) * 3)];
      const Rgb8 want = expected.At(x, y);
      const bool differs = got[0] != want.red || got[1] != want.green || got[2] != want.blue;
      // Mismatches are counted and checked once at the end, so a wrong picture gives one failure
      // instead of one for every pixel.
      differing += differs;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(WindowShow, ATerminatingSignalEndsTheShowByThatSignalAndRemovesTheTemporaryModule) {
  TestPc pc;  // for its directory
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child is a copy of the test process, so it leaves only through exec or _exit; returning
  // would run the remaining tests a second time. The codes 90 and 91 tell a failed chdir from a
  // failed exec in the failure message.
  if (child == 0) {
    if (chdir(pc.directory.c_str()) != 0) {
      _exit(90);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(BBSAD_WINDOW_PROGRAM, "bbsad-window", static_cast<char*>(nullptr));
    _exit(91);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(pc.PathOf("tempmod.mod")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The file appears early in the show; the extra time lets the program get further before the
  // signal arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Dying by the signal is different from exiting with a code: the parent must see SIGTERM itself
  // in the wait status, although the program removed its file first.
  EXPECT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
}

TEST(WindowWithoutDisplay, IsRefusedInOneLineInsteadOfShowingUnseen) {
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // Lets SDL choose a driver in this process under the same environment the child will get.
  // Without these variables SDL may still reach a real screen, for instance through KMS/DRM, and
  // then the refusal cannot be tested.
  ASSERT_EQ(SDL_VideoInit(nullptr), 0) << SDL_GetError();
  // Copied into a string before SDL_VideoQuit, after which SDL no longer has a current driver.
  const std::string driver = SDL_GetCurrentVideoDriver();
  SDL_VideoQuit();
  if (driver != "offscreen" && driver != "dummy") {
    GTEST_SKIP() << "SDL reaches a display here through " << driver;
  }
  TestPc pc;  // for its directory
  const std::string command = "cd '" + pc.directory.string() + "' && timeout 20 '" +
                              BBSAD_WINDOW_PROGRAM + "' 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, got);
  }
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << output;
  // Only the last line is ours: SDL's look for a Wayland display may print before it.
  const size_t ours = output.find("bbsad-window: no display");
  ASSERT_NE(ours, std::string::npos) << output;
  EXPECT_TRUE(ours == 0 || output[ours - 1] == '\n') << output;
  // The first line end after the message must be the last character of the output, so the message
  // is one line and nothing follows it.
  EXPECT_EQ(output.find('\n', ours), output.size() - 1) << output;
  EXPECT_TRUE(std::filesystem::is_empty(pc.directory));
}

}  // namespace

namespace {

// A virtual X server of the test's own, on a display it picks free itself.
class Xvfb {
 public:
  // Starts the server and waits until it reports its display number. On any failure the
  // constructor just leaves display empty, for the caller to check.
  Xvfb() {
    int ready[2];
    if (pipe(ready) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      // With -displayfd the server picks a free display and writes its number and a line end to
      // this descriptor once it accepts clients. The descriptor stays open across exec.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "1280x1024x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must drop its own copy of the write end; otherwise the read below would never see
    // end of file when the server fails to start.
    close(ready[1]);
    std::string number;
    pollfd wait{.fd = ready[0], .events = POLLIN, .revents = 0};
    char c = 0;
    // Reads one character at a time up to the line end, waiting at most 20 s for each: "99" and a
    // line end give display ":99".
    while (poll(&wait, 1, 20'000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(ready[0]);
    if (!number.empty()) {
      display = ":" + number;
    }
  }
  ~Xvfb() {
    // The check matters because kill with -1 would signal every process the user may signal.
    // Waiting afterwards reaps the server.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would stop and reap the same process a second time.
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  std::string display;  // empty when the server did not start

 private:
  pid_t pid_ = -1;
};

// The built bbsad-window on the test's X server, in a folder of its own, with what it says
// on standard error kept.
struct WindowRun {
  explicit WindowRun(const std::string& display) {
    errors = errors_dir.PathOf("errors.txt");
    // The constructor returns at once; callers use ShowIsOn before acting on the child and Ended
    // to reap it, since no destructor does so.
    child = fork();
    if (child == 0) {
      const int error = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (error < 0 || chdir(pc.directory.c_str()) != 0) {
        _exit(90);
      }
      dup2(error, STDERR_FILENO);
      // An earlier test may have left the dummy driver in the environment, and with it the program
      // would never connect to the X server.
      unsetenv("SDL_VIDEODRIVER");
      setenv("DISPLAY", display.c_str(), 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      execl(BBSAD_WINDOW_PROGRAM, "bbsad-window", static_cast<char*>(nullptr));
      _exit(91);
    }
  }
  // Waits for the show's module file: the show is on and has made its file.
  bool ShowIsOn() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(pc.PathOf("tempmod.mod"))) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
  }
  // The wait status, or -1 when it did not end within 20 seconds (it is killed then).
  int Ended() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }
  // Reads what has been written so far, so it is complete only after Ended. A file that was never
  // made gives an empty string.
  std::string Said() const {
    std::ifstream in(errors);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TestPc pc;          // the folder it runs in
  TestPc errors_dir;  // where its standard error goes
  std::filesystem::path errors;
  pid_t child = -1;
};

// Every way the show can be ended from outside ends it as bbsad ends: by the signal (SIGHUP
// for a display that has gone), with one line of why, and the module file it made deleted.
TEST(WindowEndings, EveryEndingFromOutsideDeletesTheModuleFileAndSaysWhy) {
  Xvfb server;
  ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
  struct Case {
    const char* name;
    std::function<bool(pid_t)> end;
    int signal;
    // A string rather than a literal because SIGRTMIN is known only at run time: where it is 34,
    // the expected text is "ended by signal 37".
    std::string says;
  };
  auto by = [](int signal) { return [signal](pid_t child) { return kill(child, signal) == 0; }; };
  const Case cases[] = {
      {"SIGQUIT", by(SIGQUIT), SIGQUIT, "ended by SIGQUIT"},
      {"SIGPIPE", by(SIGPIPE), SIGPIPE, "ended by SIGPIPE"},
      {"SIGALRM", by(SIGALRM), SIGALRM, "ended by SIGALRM"},
      {"SIGUSR1", by(SIGUSR1), SIGUSR1, "ended by SIGUSR1"},
      {"SIGSEGV sent by another process", by(SIGSEGV), SIGSEGV, "ended by SIGSEGV"},
      {"a real-time signal", by(SIGRTMIN + 3), SIGRTMIN + 3,
       "ended by signal " + std::to_string(SIGRTMIN + 3)},
      {"a lost X connection", [&](pid_t) { return KillXClientOf(server.display, "bbsad"); }, SIGHUP,
       "the connection to the display was lost"},
      {"a destroyed window", [&](pid_t) { return DestroyXWindow(server.display, "bbsad"); }, SIGHUP,
       "the window was destroyed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRun run(server.display);
    ASSERT_TRUE(run.ShowIsOn()) << run.Said();
    ASSERT_TRUE(c.end(run.child));
    const int status = run.Ended();
    // The -1 that Ended returns after a timeout does not count as a signal status, so a program
    // that hangs fails here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_FALSE(std::filesystem::exists(run.pc.PathOf("tempmod.mod")));
    // The comparison is exact, so a stray line from a library on standard error fails the test
    // too.
    EXPECT_EQ(run.Said(), "bbsad-window: " + c.says + "\n");
  }
}

// A DISPLAY that no server answers is named as such, in one line of the window's own.
TEST(WindowEndings, ADisplayThatDoesNotAnswerIsNamedInOneLine) {
  int number = 4000;
  // Each local X server has a socket with its number in this folder, so the first number without
  // one has no local server behind it.
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
    ++number;
  }
  TestPc pc;
  // Both variables are removed so that SDL has only DISPLAY to go by. The leak checker's
  // suppression report is turned off because the output is compared in full below.
  const std::string command =
      "cd '" + pc.directory.string() + "' && env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY " +
      "LSAN_OPTIONS=print_suppressions=0:suppressions=" + BBSAD_LSAN_SUPPRESSIONS +
      " DISPLAY=:" + std::to_string(number) + " timeout 20 '" + BBSAD_WINDOW_PROGRAM +
      "' 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, got);
  }
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << output;
  EXPECT_EQ(output, "bbsad-window: no display to open a window on (DISPLAY=:" +
                        std::to_string(number) + " does not answer)\n");
  EXPECT_TRUE(std::filesystem::is_empty(pc.directory));
}

}  // namespace
