// bbsad-window: the show in a window as a VGA monitor shows it, on the real clock, started
// from a DOS prompt of our own; afterwards the window shows that prompt with the closing
// line until a key or the close button.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/program_info.h"
#include "files/quiet_standard_error.h"
#include "hosts/audio/sdl_audio_output.h"
#include "hosts/vga/dos_prompt.h"
#include "hosts/vga/vga_rom_font.h"
#include "hosts/window/window_host.h"
#include "show/program.h"
#include "vpc/framelog/frame_log.h"
#include "vpc/machine/machine.h"

extern char** environ;

namespace {

// Exit code when the host, not the program, could not go on (the BSD EX_SOFTWARE).
constexpr int kHostFailure = 70;

void OnSignal(int signal) {
  WindowHost::NoteSignal(signal);
}

// The crash signals: one the kernel raises is a crash, which ends the process at once and
// leaves the module file, as bbsad leaves it; one another process sends asks the show to end.
void OnCrashSignal(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code <= 0) {
    WindowHost::NoteSignal(signal);
    return;
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Every catchable signal whose default ends the process ends the show as the close button
// does, unless it was ignored when the window started (as nohup leaves SIGHUP). A
// file-size limit makes a write fail instead, as for bbsad.
void TakeEndingSignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  auto take = [](int signal, const struct sigaction& action) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      sigaction(signal, &action, nullptr);
    }
  };
  struct sigaction ending {};
  ending.sa_handler = OnSignal;
  sigemptyset(&ending.sa_mask);
  ending.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGSTKFLT, SIGPWR}) {
    take(signal, ending);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    take(signal, ending);
  }
  struct sigaction crash {};
  crash.sa_sigaction = OnCrashSignal;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO | SA_NODEFER;
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP}) {
    take(signal, crash);
  }
}

constexpr const char* kUsage =
    "usage: bbsad-window\n"
    "Plays the show in a window as a VGA monitor showed it, from a DOS prompt; afterwards the\n"
    "window shows the prompt with the closing line until a key or the close button.\n"
    "BLASTER picks the Sound Blaster, BBSAD_CAPTURE_WAV captures the sound.\n"
    "Alt-Enter or F11 switches full screen.\n"
    "--help shows this text, --version the version.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      program_info::PrintVersion("bbsad-window");
      return 0;
    }
    std::fprintf(stderr, "bbsad-window: takes no arguments (%s)\n%s", argv[1], kUsage);
    return 2;
  }
  TakeEndingSignals();

  const VgaFonts& fonts = RomVgaFonts();
  MachineConfig config = DosPromptConfig();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    config.environment.emplace_back(*entry);
  }
  config.current_directory = ".";

  RealClock clock;
  SdlAudioOutput audio;  // outlives the machine, whose kit may still hold it open
  audio.LeaveRunningForExit();
  Machine machine(clock, config);
  machine.player.SetAudioOutput(&audio);
  if (const char* capture = std::getenv("BBSAD_CAPTURE_WAV"); capture != nullptr && *capture) {
    machine.player.SetCapture(capture);
  }
  int exit_code = 0;
  try {
    std::optional<WindowHost> opened;
    {
      // SDL and the libraries under it report on standard error; the host says in its own
      // words what went wrong.
      const QuietStandardError quiet;
      opened.emplace(machine, fonts);
    }
    WindowHost& host = *opened;
    const std::unique_ptr<FrameLog> frame_log = FrameLog::FromEnvironment("window");
    host.SetFrameLog(frame_log.get());
    // The close button, a signal or a display that has gone leaves the directory as the
    // terminal host leaves it.
    host.on_terminate = [&machine, end = std::move(host.on_terminate)](int signal) {
      machine.files.RemoveCreatedFiles();
      end(signal);
    };
    host.on_display_lost = [&machine] { machine.files.RemoveCreatedFiles(); };
    {
      const ScopedHostHooks presenting(machine.host_hooks, host);
      exit_code = machine.Run(&ProgramMain);
    }
    host.ShowPromptUntilKey();
  } catch (const WindowError& error) {
    std::fprintf(stderr, "bbsad-window: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bbsad-window: %s\n", error.what());
    return kHostFailure;
  }
  return exit_code;
}
