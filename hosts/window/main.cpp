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

}  // namespace

int main() {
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
