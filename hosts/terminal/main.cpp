// bbsad at the prompt: the virtual PC in the user's terminal, on the real clock, with the
// machine's world taken from the real one (environment, current directory, the program's
// own file), and the terminal handed back as it was.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_colour.h"
#include "hosts/terminal/terminal_session.h"
#include "hosts/terminal/terminfo.h"
#include "hosts/terminal/tty.h"
#include "platform/machine.h"
#include "show/program.h"

#ifdef BBSAD_HAVE_SDL_AUDIO
#include "hosts/audio/sdl_audio_output.h"
#endif

extern char** environ;

namespace {

// Long enough for a terminal across a network to answer; the show waits this at most.
constexpr std::chrono::milliseconds kQueryTimeout{250};
// Exit code when the host, not the program, could not go on (the BSD EX_SOFTWARE).
constexpr int kHostFailure = 70;

std::vector<std::string> Environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::string_view EnvOr(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

int main() {
  if (::isatty(STDOUT_FILENO) == 0) {
    std::fputs("bbsad: standard output is not a terminal; run bbsad in a terminal window\n",
               stderr);
    return 2;
  }
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < TextScreen::kColumns ||
      size.ws_row < TextScreen::kRows) {
    std::fprintf(stderr,
                 "bbsad: the terminal is %d columns by %d rows; the show needs at least %d by "
                 "%d\n",
                 size.ws_col, size.ws_row, TextScreen::kColumns, TextScreen::kRows);
    return 2;
  }
  int input_fd = STDIN_FILENO;
  if (::isatty(STDIN_FILENO) == 0) {
    const char* name = ::ttyname(STDOUT_FILENO);
    input_fd = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (input_fd < 0) {
      std::fputs("bbsad: cannot read keys from the terminal\n", stderr);
      return 2;
    }
  }

  Tty tty(STDOUT_FILENO, input_fd);
  if (!tty.Begin()) {
    std::fputs("bbsad: cannot read the terminal's modes\n", stderr);
    return 2;
  }
  const TerminalReplies replies = tty.Query(kQueryTimeout);

  MachineConfig config;
  config.cursor_column =
      static_cast<uint8_t>(std::clamp(replies.cursor_column.value_or(1), 1, TextScreen::kColumns));
  config.cursor_row =
      static_cast<uint8_t>(std::clamp(replies.cursor_row.value_or(1), 1, TextScreen::kRows));
  config.environment = Environment();
  config.current_directory = ".";

  SessionSetup setup;
  setup.colour_mode = DetectColourMode(EnvOr("COLORTERM"), EnvOr("TERM"),
                                       TerminfoSaysTrueColour(std::string(EnvOr("TERM"))));
  setup.sync_output = replies.SyncOutput();
  setup.palette = UserPalette(replies);
  setup.size = tty.Size();

  RealClock clock;
  int exit_code = 0;
  std::string failure;
  {
#ifdef BBSAD_HAVE_SDL_AUDIO
    SdlAudioOutput audio;  // outlives the machine, whose kit may still hold it open
#endif
    Machine machine(clock, config);
#ifdef BBSAD_HAVE_SDL_AUDIO
    machine.player.SetAudioOutput(&audio);
#endif
    if (const std::string_view capture = EnvOr("BBSAD_CAPTURE_WAV"); !capture.empty()) {
      machine.player.SetCapture(std::string(capture));
    }
    TerminalSession session(machine, tty, std::move(setup));
    const ScopedHostHooks presenting(machine.host_hooks, session);
    try {
      exit_code = machine.Run(&ProgramMain);
    } catch (const std::exception& error) {
      // The host itself failed (out of memory, no thread): the terminal still goes back.
      failure = error.what();
      exit_code = kHostFailure;
    }
    session.Finish();
  }
  tty.End();
  if (!failure.empty()) {
    std::fprintf(stderr, "bbsad: %s\n", failure.c_str());
  }
  return exit_code;
}
