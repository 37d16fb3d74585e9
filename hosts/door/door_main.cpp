// The door as board software starts it. The connection is standard input and output (a
// stdio door, which is how telnet and SSH servers hand a program its caller) or the
// inherited handle a DOOR32.SYS names. The virtual PC's world is the door's own: no
// speaker (a server has nobody beside it to hear one), and a private directory for the
// module file, made for this run alone, so nodes running at once never meet.

#include "hosts/door/door_main.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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
#include "hosts/door/caller_terminal.h"
#include "hosts/door/door_line.h"
#include "hosts/door/door_picture.h"
#include "hosts/door/door_session.h"
#include "hosts/door/drop_file.h"
#include "show/program.h"
#include "vpc/framelog/frame_log.h"
#include "vpc/machine/machine.h"

extern char** environ;

namespace {

namespace ExitCode {
constexpr int kUsage = 2;
constexpr int kDropFileRefused = 65;    // the drop file cannot be read or makes no sense
constexpr int kConnectionRefused = 69;  // no usable connection to the caller
constexpr int kHostFailure = 70;
constexpr int kNotEnoughMemory = 71;
constexpr int kCarrierLost = 128 + SIGHUP;  // as a hang-up ends a terminal program
}  // namespace ExitCode

constexpr std::size_t kMaxDropFileBytes = 64 * 1024;

std::atomic<int> g_signal{0};

void OnEndSignal(int signal) {
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
}

// A crash signal another process sends ends the door as SIGTERM does; one the door's own
// fault raises takes its default course.
void OnCrashSignal(int signal, siginfo_t* info, void* /*context*/) {
  if (info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid()) {
    OnEndSignal(signal);
    return;
  }
  ::signal(signal, SIG_DFL);
}

// Every signal whose default would end the door ends it as a hang-up does: the show
// stops at its next step, the caller's terminal and the line get their modes back and
// the module's directory goes. A signal ignored when the door started stays ignored.
void TakeEndingSignals() {
  constexpr int kEnding[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                             SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
  constexpr int kCrash[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
  auto take = [](int signal, bool crash) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
      return;
    }
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (crash) {
      action.sa_sigaction = OnCrashSignal;
      action.sa_flags = SA_SIGINFO | SA_RESTART;
    } else {
      action.sa_handler = OnEndSignal;
      action.sa_flags = SA_RESTART;
    }
    ::sigaction(signal, &action, nullptr);
  };
  for (const int signal : kEnding) {
    take(signal, false);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    take(signal, false);
  }
  for (const int signal : kCrash) {
    take(signal, true);
  }
  ::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the module's write instead
}

struct Options {
  std::optional<std::string> drop_file;
  bool utf8 = false;
  std::optional<bool> palette;  // --palette osc4 or none
  uint32_t bps = 0;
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
      "         [--ice on|off] [--font on|off]\n"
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

// The caller's terminal device in the door's modes: no echo, no line editing, no signals
// from keys, every byte passed as sent; the board's modes come back at the end.
class RawLine {
 public:
  explicit RawLine(int fd) : fd_(fd) {
    if (::isatty(fd_) == 0 || ::tcgetattr(fd_, &saved_) != 0) {
      return;
    }
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP));
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    taken_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~RawLine() { Restore(); }
  RawLine(const RawLine&) = delete;
  RawLine& operator=(const RawLine&) = delete;
  void Restore() {
    if (taken_) {
      ::tcsetattr(fd_, TCSADRAIN, &saved_);
      taken_ = false;
    }
  }

 private:
  int fd_;
  termios saved_{};
  bool taken_ = false;
};

// A directory of the door's own for the module file, 0700, removed with what is in it.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(int node) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/bbsad-node" + std::to_string(node) + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) != nullptr) {
      path_ = name.data();
    }
  }
  ~PrivateDirectory() { Remove(); }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  bool Made() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }
  void Remove() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
      path_.clear();
    }
  }

 private:
  std::filesystem::path path_;
};

bool IsStreamSocket(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) {
    return false;
  }
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// Standard error that is the caller's own line (a stdio door's pty) is no sysop's log.
bool SameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino && first.st_rdev == second.st_rdev;
}

// The drop file's bytes. Opened without waiting, so that a FIFO with no writer is refused
// at once, and only a regular file is read; `linked` says it was reached through a link.
std::string ReadWhole(const std::string& path, std::string& error, bool& linked) {
  struct stat entry {};
  linked = ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return {};
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = std::strerror(errno);
    return {};
  }
  if (!S_ISREG(status.st_mode)) {
    error = std::string(S_ISFIFO(status.st_mode)   ? "a FIFO"
                        : S_ISDIR(status.st_mode)  ? "a directory"
                        : S_ISCHR(status.st_mode)  ? "a character device"
                        : S_ISSOCK(status.st_mode) ? "a socket"
                                                   : "not a regular file") +
            ", not a drop file";
    return {};
  }
  if (static_cast<uintmax_t>(status.st_size) > kMaxDropFileBytes) {
    error = "is " + std::to_string(status.st_size) + " bytes, too long for a drop file";
    return {};
  }
  std::string text;
  char buffer[4096];
  while (text.size() <= kMaxDropFileBytes) {  // one that grew the reader refuses by its size
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error = std::strerror(errno);
      break;
    }
    if (n == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::vector<std::string> Environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

// A font is 5.5 KB on the line: on a modem line slower than this it would hold the picture
// back for seconds, so it goes only where the sysop's --font on asks for it.
constexpr uint32_t kFontLineBps = 19'200;

bool FontsFit(const Options& options, const CallerTerminal& terminal) {
  return terminal.fonts &&
         (options.terminal.font.value_or(false) || options.bps == 0 || options.bps >= kFontLineBps);
}

// What a caller's socket must be: connected, not one the board listens on.
bool IsConnected(int fd) {
  int listening = 0;
  socklen_t length = sizeof listening;
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  return !(::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 &&
           listening != 0) &&
         ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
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
    const std::string text = ReadWhole(path, error, linked);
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

  int input_fd = STDIN_FILENO;
  int output_fd = STDOUT_FILENO;
  if (info.connection == Connection::kTelnet) {
    if (!IsStreamSocket(info.handle)) {
      return Refuse(ExitCode::kConnectionRefused,
                    *options.drop_file + ": line 2 (connection handle) " +
                        std::to_string(info.handle) +
                        " is not an open stream socket, as a telnet connection's must be");
    }
    if (!IsConnected(info.handle)) {
      return Refuse(ExitCode::kConnectionRefused,
                    *options.drop_file + ": line 2 (connection handle) " +
                        std::to_string(info.handle) +
                        " is a socket with no caller on it (a listening or unconnected one), "
                        "not a telnet connection");
    }
    input_fd = output_fd = info.handle;
  } else if (info.connection == Connection::kSerial && info.format == DropFormat::kDoor32) {
    if (::isatty(info.handle) == 0) {
      return Refuse(ExitCode::kConnectionRefused,
                    *options.drop_file + ": line 2 (connection handle) " +
                        std::to_string(info.handle) +
                        " is not an open serial line, as a serial connection's must be");
    }
    input_fd = output_fd = info.handle;
  }
  if (input_fd == STDIN_FILENO && stdio_closed) {
    return Refuse(ExitCode::kConnectionRefused,
                  "standard input or output is closed: a stdio door's caller is on both");
  }
  if (!TakesAnsi(info.emulation)) {
    static constexpr char kNeedsAnsi[] = "\r\nThis advert needs a terminal with ANSI colour.\r\n";
    [[maybe_unused]] const ssize_t written = ::write(output_fd, kNeedsAnsi, sizeof kNeedsAnsi - 1);
    return Refuse(ExitCode::kConnectionRefused,
                  "the caller's terminal takes no ANSI (the drop file says plain text)");
  }
  const DoorCharset charset = options.utf8 || info.emulation == Emulation::kAnsiUtf8
                                  ? DoorCharset::kUtf8
                                  : DoorCharset::kCp437;

  RawLine raw(input_fd);
  // Keys typed while the terminal answers are the show's as much as later ones.
  std::string early_keys;
  const CallerTerminal terminal =
      ApplyOverrides(AskTerminal(input_fd, output_fd, info.connection == Connection::kTelnet,
                                 !options.terminal.kind.has_value(), early_keys),
                     options.terminal);
  if (!SameFile(STDERR_FILENO, output_fd)) {
    std::fprintf(stderr, "bbsad: %s\n", terminal.Describe().c_str());
  }
  const bool palette =
      options.palette.value_or(terminal.palette || info.emulation == Emulation::kMaxGraphics);

  PrivateDirectory directory(info.node);
  if (!directory.Made()) {
    return Refuse(
        ExitCode::kHostFailure,
        std::string("cannot make a private directory for the module: ") + std::strerror(errno));
  }

  TakeEndingSignals();
  ::signal(SIGPIPE, SIG_IGN);  // a closed connection shows as a failed write

  std::unique_ptr<FrameLog> frame_log;
  try {
    frame_log = FrameLog::FromEnvironment("door", FrameLog::kNoFont);
  } catch (const std::runtime_error& error) {
    return Refuse(ExitCode::kHostFailure, error.what());
  }

  MachineConfig config;
  config.environment = Environment();
  config.current_directory = directory.Path();

  RealClock clock;
  int exit_code = 0;
  std::string failure;
  QuietStandardError quiet;
  {
    DoorLine line(input_fd, output_fd, options.bps, clock);
    DoorPicture picture(charset, palette, terminal, FontsFit(options, terminal));
    Machine machine(clock, config);
    machine.player.SetSpeakerPresent(false);
    machine.player.SetOwnReplayer(true);
    // Ends the run from inside the show: the caller has gone, or a signal asks it to end.
    auto end_now = [&](int code, bool goodbye) {
      if (goodbye) {
        std::string out;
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
          const int signal = g_signal.load();
          if (signal != 0) {
            end_now(128 + signal, signal != SIGHUP);
          }
        });
    session.SetFrameLog(frame_log.get());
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
        arg == "--font") {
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
  // A closed standard stream would be the number the next file opened takes, and the show
  // would go there (standard error, the board's log): it is kept by /dev/null instead.
  bool stdio_closed = false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      stdio_closed = stdio_closed || fd != STDERR_FILENO;
      const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
  try {
    return RunDoorShow(*options, stdio_closed);
  } catch (const std::bad_alloc&) {
    return Refuse(ExitCode::kNotEnoughMemory, "not enough memory to run the show");
  }
}
