// bbsad-window: the show in a window as a VGA monitor shows it, on the real clock, started
// from a DOS prompt of our own; afterwards the window shows that prompt with the closing
// line until a key or the close button.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/audio/sdl_audio_output.h"
#include "hosts/vga/dos_prompt.h"
#include "hosts/vga/vga_font.h"
#include "hosts/window/window_host.h"
#include "vpc/machine/machine.h"
#include "show/program.h"

extern char** environ;

namespace {

// Exit code when the host, not the program, could not go on (the BSD EX_SOFTWARE).
constexpr int kHostFailure = 70;

void OnSignal(int signal) {
  WindowHost::NoteSignal(signal);
}

constexpr const char* kUsage =
    "usage: bbsad-window\n"
    "Plays the show in a window as a VGA monitor showed it, from a DOS prompt; afterwards the\n"
    "window shows the prompt with the closing line until a key or the close button.\n"
    "BLASTER picks the Sound Blaster, BBSAD_CAPTURE_WAV captures the sound, BBSAD_FONT_DIR\n"
    "names another console font folder. Alt-Enter or F11 switches full screen.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "bbsad-window: takes no arguments (%s)\n%s", argv[1], kUsage);
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(signal, &action, nullptr);
  }

  VgaFonts fonts;
  try {
    fonts = LoadVgaFonts(VgaFontDirectory());
  } catch (const FontError& error) {
    std::fprintf(stderr, "bbsad-window: %s\n", error.what());
    return 2;
  }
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
    WindowHost host(machine, fonts);
    // The close button or a signal leaves the directory as the terminal host leaves it.
    host.on_terminate = [&machine, end = std::move(host.on_terminate)](int signal) {
      machine.files.RemoveCreatedFiles();
      end(signal);
    };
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
