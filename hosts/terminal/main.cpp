// bbsad at the prompt: the virtual PC in the user's terminal, on the real clock, with the
// machine's world taken from the real one (environment, current directory, the program's
// own file), and the terminal handed back as it was.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "files/program_info.h"
#include "files/quiet_standard_error.h"
#include "hosts/door/door_main.h"
#include "hosts/terminal/terminal_colour.h"
#include "hosts/terminal/terminal_session.h"
#include "hosts/terminal/terminfo.h"
#include "hosts/terminal/tty.h"
#include "os/process.h"
#include "show/program.h"
#include "vpc/framelog/frame_log.h"
#include "vpc/kit/wav_writer.h"
#include "vpc/machine/machine.h"

#ifdef BBSAD_HAVE_SDL_AUDIO
#include "hosts/audio/sdl_audio_output.h"
#endif
#ifdef BBSAD_HAVE_WAVE_OUT
#include "hosts/audio/wave_out_audio_output.h"
#endif

namespace {

// Long enough for a terminal across a network to answer; the show waits this at most.
constexpr std::chrono::milliseconds kQueryTimeout{500};
// The capture's own rate comes with the music; the probe's header is written over then.
constexpr uint32_t kCaptureProbeRateHz = 11000;

// The host's own exit codes, apart from every code the show gives: 0, 1 (no memory for
// the screen copy), the DOS errors the virtual PC reports (1-8, 80, 100-162), 255 and,
// ended by a signal, 128 + its number.
namespace ExitCode {
constexpr int kTerminalRefused = 69;  // the terminal cannot show the show
constexpr int kHostFailure = 70;      // the host itself could not go on
constexpr int kNotEnoughMemory = 71;
constexpr int kCaptureRefused = 73;  // the sound capture cannot be written
}  // namespace ExitCode

std::string_view EnvOr(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

int Refuse(int exit_code, const std::string& reason) {
  std::fprintf(stderr, "bbsad: %s\n", reason.c_str());
  return exit_code;
}

// Whether `path` names the file the show writes its module to in the current directory,
// in any case of its letters, as DOS matched names.
bool NamesTheModuleFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error).lexically_normal();
  const std::filesystem::path here = std::filesystem::current_path(error);
  std::string name = full.filename().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool same_folder = std::filesystem::equivalent(full.parent_path(), here, error);
  return name == "tempmod.mod" && same_folder;
}

bool IsLackOfMemory(const std::system_error& error) {
  return error.code() == std::errc::not_enough_memory ||
         error.code() == std::errc::resource_unavailable_try_again;  // no thread stack
}

int RunShow() {
  int output_fd = -1;
  int input_fd = -1;
  std::string refusal;
  if (!OpenUserTerminal(TextScreen::kColumns, TextScreen::kRows, output_fd, input_fd, refusal)) {
    return Refuse(ExitCode::kTerminalRefused, refusal);
  }
  const std::string capture(EnvOr("BBSAD_CAPTURE_WAV"));
  if (!capture.empty() && NamesTheModuleFile(capture)) {
    // The capture would be taken for a file of the user's own, and stop every later show
    // in this directory with error 080.
    return Refuse(ExitCode::kCaptureRefused,
                  "the sound capture cannot be " + capture + ", the show's own module file");
  }
  if (!capture.empty()) {
    // Made now, empty, so that a capture that cannot be written stops nothing half-way.
    WavWriter probe;
    errno = 0;
    if (!probe.Open(capture, kCaptureProbeRateHz) || !probe.Close()) {
      const int reason = errno != 0 ? errno : EIO;
      return Refuse(ExitCode::kCaptureRefused,
                    "cannot write the sound capture to " + capture + ": " + std::strerror(reason));
    }
  }

  std::unique_ptr<FrameLog> frame_log;
  try {
    frame_log = FrameLog::FromEnvironment("terminal", FrameLog::kNoFont);
  } catch (const std::runtime_error& error) {
    return Refuse(ExitCode::kHostFailure, error.what());
  }

  Tty tty(output_fd, input_fd);
  if (!tty.Begin()) {
    return Refuse(ExitCode::kTerminalRefused, "cannot take the terminal's modes");
  }
  const TerminalReplies replies = tty.Query(kQueryTimeout);

  MachineConfig config;
  config.cursor_column =
      static_cast<uint8_t>(std::clamp(replies.cursor_column.value_or(1), 1, TextScreen::kColumns));
  config.cursor_row =
      static_cast<uint8_t>(std::clamp(replies.cursor_row.value_or(1), 1, TextScreen::kRows));
  config.environment = host_process::Environment();
  config.current_directory = ".";

  SessionSetup setup;
  setup.colour_mode = DetectColourMode(EnvOr("COLORTERM"), EnvOr("TERM"),
                                       TerminfoSaysTrueColour(std::string(EnvOr("TERM"))));
  setup.sync_output = replies.SyncOutput();
  setup.palette = UserPalette(replies);
  setup.size = tty.Size();
  setup.frame_log = frame_log.get();

  RealClock clock;
  int exit_code = 0;
  std::string failure;
  QuietStandardError quiet;
  {
#ifdef BBSAD_HAVE_SDL_AUDIO
    SdlAudioOutput audio;  // outlives the machine, whose kit may still hold it open
    audio.LeaveRunningForExit();
    audio.LeaveRunningForExit();
#endif
#ifdef BBSAD_HAVE_WAVE_OUT
    WaveOutAudioOutput audio;  // outlives the machine, whose kit may still hold it open
#endif
    Machine machine(clock, config);
#if defined(BBSAD_HAVE_SDL_AUDIO) || defined(BBSAD_HAVE_WAVE_OUT)
    machine.player.SetAudioOutput(&audio);
#endif
    if (!capture.empty()) {
      machine.player.SetCapture(capture);
    }
    // A show the host ends leaves none of the program's files behind.
    tty.SetEndCleanup([&machine] { machine.files.RemoveCreatedFiles(); });
    TerminalSession session(machine, tty, std::move(setup));
    {
      const ScopedHostHooks presenting(machine.host_hooks, session);
      try {
        exit_code = machine.Run(&ProgramMain);
      } catch (const std::bad_alloc&) {
        failure = "not enough memory to run the show";
        exit_code = ExitCode::kNotEnoughMemory;
      } catch (const std::system_error& error) {
        failure = IsLackOfMemory(error) ? "not enough memory to run the show" : error.what();
        exit_code = IsLackOfMemory(error) ? ExitCode::kNotEnoughMemory : ExitCode::kHostFailure;
      } catch (const std::exception& error) {
        // The host itself failed: the terminal still goes back before it says so.
        failure = error.what();
        exit_code = ExitCode::kHostFailure;
      }
      if (!failure.empty()) {
        machine.files.RemoveCreatedFiles();
      }
      session.Finish();
    }
    tty.SetEndCleanup(nullptr);
  }
  quiet.Restore();
  tty.End();
  if (!failure.empty()) {
    return Refuse(exit_code, failure);
  }
  return exit_code;
}

// The name the program was started by (a made advert has its own), for --help and --version.
std::string ProgramName(const char* argv0) {
  const std::string name = argv0 != nullptr ? std::filesystem::path(argv0).filename().string() : "";
  return name.empty() ? "bbsad" : name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const std::string_view arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: %s\n"
          "Puts on the board's advert in this terminal: the screen fades, the shade screen\n"
          "and the advert strobe, a message scrolls until a key, and your screen comes back\n"
          "with the key left for your shell. It needs a terminal of at least 80x25.\n"
          "The sound device and the capture of the sound are set in the environment: see\n"
          "bbsad(1).\n"
          "--help shows this text, --version the version.\n\n",
          ProgramName(argv[0]).c_str());
      PrintDoorUsage(stdout);
      return 0;
    }
    if (arg == "--version") {
      program_info::PrintVersion(ProgramName(argv[0]).c_str());
      return 0;
    }
  }
  if (WantsDoor(argc, argv)) {
    return RunDoor(argc, argv);
  }
  // Under a file-size limit a write fails rather than ending the process, whichever
  // library's thread makes it: the music falls silent as on a full disk, the show goes on.
  LetFileSizeLimitFailWrites();
  try {
    return RunShow();
  } catch (const std::bad_alloc&) {
    // Before the show or after it: whatever was taken has been given back on the way out.
    return Refuse(ExitCode::kNotEnoughMemory, "not enough memory to run the show");
  }
}
