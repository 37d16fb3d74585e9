// The door as board software starts it. The connection is standard input and output (a
// stdio door, which is how telnet and SSH servers hand a program its caller) or the
// inherited handle a DOOR32.SYS names. The virtual PC's world is the door's own: no
// speaker (a server has nobody beside it to hear one), and a private directory for the
// module file, made for this run alone, so nodes running at once never meet.

#include "hosts/door/door_main.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/quiet_standard_error.h"
#include "hosts/door/ask_terminal.h"
#include "hosts/door/caller_audio.h"
#include "hosts/door/caller_music.h"
#include "hosts/door/caller_terminal.h"
#include "hosts/door/door_line.h"
#include "hosts/door/door_picture.h"
#include "hosts/door/door_session.h"
#include "hosts/door/door_system.h"
#include "hosts/door/drop_file.h"
#include "os/process.h"
#include "show/program.h"
#include "vpc/framelog/frame_log.h"
#include "vpc/machine/machine.h"

namespace {

namespace ExitCode {
constexpr int kUsage = 2;
constexpr int kDropFileRefused = 65;    // the drop file cannot be read or makes no sense
constexpr int kConnectionRefused = 69;  // no usable connection to the caller
constexpr int kHostFailure = 70;
constexpr int kNotEnoughMemory = 71;
constexpr int kIdle = 124;  // the caller pressed no key within the idle limit, as timeout(1) says
constexpr int kCarrierLost = 128 + door_system::kHangUp;  // as a hang-up ends a terminal program
}  // namespace ExitCode

constexpr std::size_t kMaxDropFileBytes = 64 * 1024;
// How long a caller may sit at the message without a key when neither --idle nor the drop
// file's time left says, and the longest --idle takes.
constexpr uint32_t kDefaultIdleS = 300;
constexpr uint32_t kMaxIdleS = 24 * 3600;
// How long the terminal has to say whether it plays the show's sound.
constexpr uint64_t kAudioAnswerWaitUs = 500'000;
// The rate the show plays its music at, as its kit's stream comes.
constexpr uint32_t kShowSoundRateHz = 11000;
// The file the show plays its module from, in its current directory.
constexpr const char* kModuleFileName = "tempmod.mod";
// The CTerm revision from which SyncTERM takes its audio commands.
constexpr int kAudioCommandsMinor = 331;

struct Options {
  std::optional<std::string> drop_file;
  bool utf8 = false;
  std::optional<bool> palette;  // --palette osc4 or none
  uint32_t bps = 0;
  std::optional<uint32_t> idle_s;  // --idle; 0 for none
  TerminalOverrides terminal;
};

int Refuse(int code, const std::string& reason) {
  std::fprintf(stderr, "bbsad: %s\n", reason.c_str());
  return code;
}

void Usage(std::FILE* to) {
  std::fputs(
      "usage: bbsad --door [DROPFILE] [--utf8] [--palette osc4|none] [--bps N]\n"
      "         [--terminal cterm|vt|ansi] [--rows N] [--music audio|ansi|audio,ansi|none]\n"
      "         [--ice on|off] [--font on|off] [--idle SECONDS]\n"
      "  DROPFILE: DOOR32.SYS, DOOR.SYS or DORINFOn.DEF; without one the caller is on\n"
      "  standard input and output\n",
      to);
}

std::optional<Options> Parse(int argc, char** argv, std::string& error) {
  Options options;
  bool door = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::optional<std::string_view> {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      return std::string_view(argv[++i]);
    };
    if (arg == "--door") {
      door = true;
    } else if (!arg.empty() && arg[0] != '-') {
      // The drop file, wherever it stands among the options.
      if (options.drop_file) {
        error = "one drop file at a time (" + *options.drop_file + ", " + std::string(arg) + ")";
        return std::nullopt;
      }
      options.drop_file = std::string(arg);
    } else if (arg == "--utf8") {
      options.utf8 = true;
    } else if (arg == "--palette") {
      const auto which = value(arg);
      if (!which) {
        return std::nullopt;
      }
      if (*which != "osc4" && *which != "none") {
        error = "--palette takes osc4 or none, not \"" + std::string(*which) + "\"";
        return std::nullopt;
      }
      options.palette = *which == "osc4";
    } else if (arg == "--idle") {
      const auto text = value(arg);
      if (!text) {
        return std::nullopt;
      }
      uint32_t seconds = 0;
      const auto [end, failed] =
          std::from_chars(text->data(), text->data() + text->size(), seconds);
      if (failed != std::errc() || end != text->data() + text->size() || seconds > kMaxIdleS) {
        error = "--idle takes seconds from 0 (no limit) to " + std::to_string(kMaxIdleS) +
                ", not \"" + std::string(*text) + "\"";
        return std::nullopt;
      }
      options.idle_s = seconds;
    } else if (arg == "--bps") {
      const auto text = value(arg);
      if (!text) {
        return std::nullopt;
      }
      uint32_t bps = 0;
      const auto [end, failed] = std::from_chars(text->data(), text->data() + text->size(), bps);
      if (failed != std::errc() || end != text->data() + text->size() || bps < 50 ||
          bps > 100'000'000) {
        error = "--bps takes a line speed from 50 to 100000000, not \"" + std::string(*text) + "\"";
        return std::nullopt;
      }
      options.bps = bps;
    } else if (arg == "--terminal" || arg == "--rows" || arg == "--music" || arg == "--ice" ||
               arg == "--font") {
      const auto text = value(arg);
      if (!text) {
        return std::nullopt;
      }
      TerminalOverrides& t = options.terminal;
      const bool parsed = arg == "--terminal" ? t.ParseTerminal(*text, error)
                          : arg == "--rows"   ? t.ParseRows(*text, error)
                          : arg == "--music"  ? t.ParseMusic(*text, error)
                          : arg == "--ice"    ? t.ParseIce(*text, error)
                                              : t.ParseFont(*text, error);
      if (!parsed) {
        return std::nullopt;
      }
    } else {
      error = "unknown argument \"" + std::string(arg) + "\"";
      return std::nullopt;
    }
  }
  if (!door) {
    error = "--utf8, --palette, --bps and the terminal's flags go with --door";
    return std::nullopt;
  }
  return options;
}

// A font is 5.5 KB on the line: on a modem line slower than this it would hold the picture
// back for seconds, so it goes only where the sysop's --font on asks for it.
constexpr uint32_t kFontLineBps = 19'200;
// Below this a paced line cannot carry the strobe's screens one after another.
constexpr uint32_t kSlowLineBps = 115'200;

bool FontsFit(const Options& options, const CallerTerminal& terminal) {
  return terminal.fonts &&
         (options.terminal.font.value_or(false) || options.bps == 0 || options.bps >= kFontLineBps);
}

int RunDoorShow(const Options& options, bool stdio_closed) {
  DropInfo info;
  if (options.drop_file) {
    const std::string& path = *options.drop_file;
    const std::optional<DropFormat> format = DropFormatOf(path);
    if (!format) {
      return Refuse(ExitCode::kDropFileRefused,
                    path + ": not a drop file's name (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF)");
    }
    std::string error;
    bool linked = false;
    const std::string text = door_system::ReadDropFile(path, kMaxDropFileBytes, error, linked);
    if (!error.empty()) {
      return Refuse(ExitCode::kDropFileRefused, path + ": " + error);
    }
    try {
      // A linked file's contents may be anyone's: its fields are never quoted.
      info = ReadDropFile(text, *format, path, !linked);
    } catch (const DropFileError& refused) {
      return Refuse(ExitCode::kDropFileRefused, refused.what());
    }
  }

  int input_fd = door_system::StandardInput();
  int output_fd = door_system::StandardOutput();
  if (info.connection == Connection::kTelnet) {
    if (!door_system::IsStreamSocket(info.handle)) {
      return Refuse(ExitCode::kConnectionRefused,
                    *options.drop_file + ": line 2 (connection handle) " +
                        std::to_string(info.handle) +
                        " is not an open stream socket, as a telnet connection's must be");
    }
    if (!door_system::IsConnected(info.handle)) {
      return Refuse(ExitCode::kConnectionRefused,
                    *options.drop_file + ": line 2 (connection handle) " +
                        std::to_string(info.handle) +
                        " is a socket with no caller on it (a listening or unconnected one), "
                        "not a telnet connection");
    }
    input_fd = output_fd = info.handle;
  } else if (info.connection == Connection::kSerial && info.format == DropFormat::kDoor32) {
    if (!door_system::IsSerialLine(info.handle)) {
      return Refuse(ExitCode::kConnectionRefused,
                    *options.drop_file + ": line 2 (connection handle) " +
                        std::to_string(info.handle) +
                        " is not an open serial line, as a serial connection's must be");
    }
    input_fd = output_fd = info.handle;
  }
  if (input_fd == door_system::StandardInput() && stdio_closed) {
    return Refuse(ExitCode::kConnectionRefused,
                  "standard input or output is closed: a stdio door's caller is on both");
  }
  if (!TakesAnsi(info.emulation)) {
    static constexpr char kNeedsAnsi[] = "\r\nThis advert needs a terminal with ANSI colour.\r\n";
    std::size_t written = 0;
    door_system::Write(output_fd, kNeedsAnsi, sizeof kNeedsAnsi - 1, written);
    return Refuse(ExitCode::kConnectionRefused,
                  "the caller's terminal takes no ANSI (the drop file says plain text)");
  }
  const DoorCharset charset = options.utf8 || info.emulation == Emulation::kAnsiUtf8
                                  ? DoorCharset::kUtf8
                                  : DoorCharset::kCp437;

  door_system::RawLine raw(input_fd);
  // Keys typed while the terminal answers are the show's as much as later ones.
  std::string early_keys;
  CallerTerminal terminal =
      ApplyOverrides(AskTerminal(input_fd, output_fd, info.connection == Connection::kTelnet,
                                 !options.terminal.kind.has_value(), early_keys),
                     options.terminal);
  // The show's own sound goes only to a terminal that says it decodes it (or the sysop
  // says so), and only on a line that carries it as fast as the show plays it with room
  // to spare for the picture.
  if (terminal.music.audio && !options.terminal.music &&
      !caller_audio::AskFormat(input_fd, output_fd, kAudioAnswerWaitUs, early_keys)) {
    terminal.music.audio = false;
  }
  if (terminal.music.audio && options.bps != 0 &&
      options.bps / 10 < 2 * caller_audio::BytesPerSecond(kShowSoundRateHz)) {
    terminal.music.audio = false;
  }
  if (!door_system::SameFile(door_system::StandardError(), output_fd)) {
    std::fprintf(stderr, "bbsad: %s\n", terminal.Describe().c_str());
  }
  const bool palette =
      options.palette.value_or(terminal.palette || info.emulation == Emulation::kMaxGraphics);

  door_system::PrivateDirectory directory(info.node);
  if (!directory.Made()) {
    return Refuse(ExitCode::kHostFailure,
                  "cannot make a private directory for the module: " + directory.Failure());
  }

  door_system::TakeEndingSignals();

  std::unique_ptr<FrameLog> frame_log;
  try {
    frame_log = FrameLog::FromEnvironment("door", FrameLog::kNoFont);
  } catch (const std::runtime_error& error) {
    return Refuse(ExitCode::kHostFailure, error.what());
  }

  MachineConfig config;
  config.environment = host_process::Environment();
  config.current_directory = directory.Path();

  RealClock clock;
  int exit_code = 0;
  std::string failure;
  QuietStandardError quiet;
  {
    DoorLine line(input_fd, output_fd, options.bps, clock);
    DoorPicture picture(charset, palette, terminal, FontsFit(options, terminal));
    picture.SetSlowLine(options.bps != 0 && options.bps < kSlowLineBps);
    CallerAudio audio;  // outlives the machine, whose kit may still hold it open
    DoorSound* sound = nullptr;
    Machine machine(clock, config);
    machine.player.SetSpeakerPresent(false);
    machine.player.SetOwnReplayer(true);
    // The show's own sound where the terminal plays it, else its melody as music strings.
    CallerMusic music(machine.player, directory.Path() / kModuleFileName,
                      terminal.kind == TerminalKind::kCterm,
                      terminal.RevisionAtLeast(1, kAudioCommandsMinor));
    if (terminal.music.audio) {
      machine.player.SetAudioOutput(&audio);
      sound = &audio;
    } else if (terminal.music.ansi) {
      sound = &music;
    }
    // Ends the run from inside the show: the caller has gone, or a signal asks it to end.
    auto end_now = [&](int code, bool goodbye) {
      if (goodbye) {
        std::string out;
        if (sound != nullptr) {
          sound->End(out);
        }
        picture.End(out);
        line.Send(out);
      }
      machine.files.RemoveCreatedFiles();
      directory.Remove();
      raw.Restore();
      line.~DoorLine();  // the descriptors' modes back; nothing else is used after this
      std::_Exit(code);
    };
    DoorSession session(
        machine, line, picture, [&] { end_now(ExitCode::kCarrierLost, false); },
        [&] {
          const int signal = door_system::EndingSignal();
          if (signal != 0) {
            end_now(128 + signal, signal != door_system::kHangUp);
          }
        });
    session.SetFrameLog(frame_log.get());
    // A caller who never presses a key gives the node back within the time the board
    // gave them, or the sysop's limit.
    const uint32_t idle_s = options.idle_s.value_or(
        std::clamp(info.time_left_s.value_or(kDefaultIdleS), uint32_t{1}, kMaxIdleS));
    session.SetIdleLimit(static_cast<uint64_t>(idle_s) * 1'000'000);
    session.SetSound(sound);
    session.Start();
    session.TakeEarlyKeys(early_keys);
    const ScopedHostHooks presenting(machine.host_hooks, session);
    try {
      exit_code = machine.Run(&ProgramMain);
    } catch (const std::bad_alloc&) {
      failure = "not enough memory to run the show";
      exit_code = ExitCode::kNotEnoughMemory;
    } catch (const std::exception& error) {
      failure = error.what();
      exit_code = ExitCode::kHostFailure;
    }
    machine.files.RemoveCreatedFiles();
    if (line.Gone()) {
      exit_code = ExitCode::kCarrierLost;
    } else if (exit_code == 0 && session.IdleEnded()) {
      exit_code = ExitCode::kIdle;
    }
  }
  quiet.Restore();
  raw.Restore();
  directory.Remove();
  if (!failure.empty()) {
    return Refuse(exit_code, failure);
  }
  return exit_code;
}

}  // namespace

void PrintDoorUsage(std::FILE* to) {
  Usage(to);
}

bool WantsDoor(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--door" || arg == "--utf8" || arg == "--palette" || arg == "--bps" ||
        arg == "--terminal" || arg == "--rows" || arg == "--music" || arg == "--ice" ||
        arg == "--font" || arg == "--idle") {
      return true;
    }
  }
  return false;
}

int RunDoor(int argc, char** argv) {
  std::string error;
  const std::optional<Options> options = Parse(argc, argv, error);
  if (!options) {
    Refuse(ExitCode::kUsage, error);
    Usage(stderr);
    return ExitCode::kUsage;
  }
  const bool stdio_closed = door_system::KeepStandardStreams();
  try {
    return RunDoorShow(*options, stdio_closed);
  } catch (const std::bad_alloc&) {
    return Refuse(ExitCode::kNotEnoughMemory, "not enough memory to run the show");
  }
}
