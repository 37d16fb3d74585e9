// The door's system calls on POSIX.

#include "hosts/door/door_system.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace door_system {
namespace {

// Backs the door's platform-neutral interface with POSIX calls: it tells what a descriptor is,
// moves bytes and waits without blocking, and changes terminal modes, file flags and signal
// handling. Failures come back as results, empty optionals or error text rather than exceptions of
// its own. Changes to the caller's line are paired: the mode or token taken beforehand is what
// puts it back. Signals meet the rest of the program in one atomic, set by the handlers and polled
// through EndingSignal(), so no cleanup runs inside a handler.
std::atomic<int> g_signal{0};

void OnEndSignal(int signal) {
  // The exchange succeeds only while the value is still 0, so the first signal wins: SIGHUP (1)
  // followed by SIGTERM (15) leaves 1. A failed exchange overwrites `none`, which is why it is a
  // local.
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
}

void OnCrashSignal(int signal, siginfo_t* info, void* /*context*/) {
  // A si_code of 0 or below marks a signal sent by a process rather than raised by the kernel for
  // a fault. For the door's own fault the default action is put back and the handler returns; the
  // faulting instruction then runs again and ends the process in the usual way.
  if (info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid()) {
    OnEndSignal(signal);
    return;
  }
  ::signal(signal, SIG_DFL);
}

}  // namespace

int StandardInput() {
  return STDIN_FILENO;
}
int StandardOutput() {
  return STDOUT_FILENO;
}
int StandardError() {
  return STDERR_FILENO;
}

bool IsStreamSocket(int end) {
  struct stat status {};
  if (::fstat(end, &status) != 0 || !S_ISSOCK(status.st_mode)) {
    return false;
  }
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(end, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

bool IsConnected(int end) {
  int listening = 0;
  socklen_t length = sizeof listening;
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  // A failed SO_ACCEPTCONN query does not refuse the socket by itself; getpeername still has to
  // find a peer.
  return !(::getsockopt(end, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 &&
           listening != 0) &&
         ::getpeername(end, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

bool KeepStandardStreams() {
  bool stdio_closed = false;
  // Ascending order matters, as open returns the lowest free number: with 0 already filled and 1
  // closed, /dev/null lands on 1 itself and needs no dup2 or close.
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
  return stdio_closed;
}

std::string ReadDropFile(const std::string& path,
                         std::size_t max_bytes,
                         std::string& error,
                         bool& linked) {
  struct stat entry {};
  linked = ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
  // O_NONBLOCK lets the open of a FIFO without a writer return at once; the type check on the open
  // descriptor then refuses it.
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
  if (static_cast<uintmax_t>(status.st_size) > max_bytes) {
    error = "is " + std::to_string(status.st_size) + " bytes, too long for a drop file";
    return {};
  }
  std::string text;
  char buffer[4096];
  // The size is checked again while reading, since the file can grow after fstat. With a limit of
  // 10000, full reads give 4096, 8192, then 12288 bytes and the loop stops, so the result can pass
  // the limit by up to one buffer.
  while (text.size() <= max_bytes) {  // one that grew the reader refuses by its size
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

bool IsSerialLine(int end) {
  return ::isatty(end) != 0;
}

bool SameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino && first.st_rdev == second.st_rdev;
}

// A zero count from read means end of file here, so `size` must be at least 1. An interrupted call
// is simply tried again.
Result Read(int end, char* buffer, std::size_t size, std::size_t& moved) {
  moved = 0;
  for (;;) {
    const ssize_t n = ::read(end, buffer, size);
    if (n > 0) {
      moved = static_cast<std::size_t>(n);
      return Result::kDone;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return Result::kWouldBlock;
    }
    return Result::kClosed;  // end of file: the connection closed; EIO: the terminal hung up
  }
}

Result Write(int end, const char* bytes, std::size_t size, std::size_t& moved) {
  moved = 0;
  for (;;) {
    const ssize_t n = ::write(end, bytes, size);
    if (n >= 0) {
      // May be less than `size`; the caller keeps the remainder and offers it again.
      moved = static_cast<std::size_t>(n);
      return Result::kDone;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return Result::kWouldBlock;
    }
    return Result::kClosed;  // EPIPE, ECONNRESET, EIO: the caller has gone
  }
}

int MakeNonBlocking(int end) {
  const int flags = ::fcntl(end, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
    ::fcntl(end, F_SETFL, flags | O_NONBLOCK);
  }
  // These are the flags from before the change, or -1 on failure, which RestoreBlocking ignores.
  // The flag belongs to the open file description, so two descriptors can share it: the second
  // call then returns flags already non-blocking, and tokens must be restored in reverse order to
  // end in the first state.
  return flags;
}

void RestoreBlocking(int end, int token) {
  if (token >= 0) {
    ::fcntl(end, F_SETFL, token);
  }
}

Readiness Wait(int input, int output, bool watch_output, int timeout_ms) {
  pollfd fds[2] = {{.fd = input, .events = POLLIN, .revents = 0},
                   {.fd = output, .events = POLLOUT, .revents = 0}};
  Readiness readiness;
  // A timeout and an error both give an all-false answer. A caught signal also ends poll early,
  // SA_RESTART or not, so the caller gets a chance to look at EndingSignal().
  if (::poll(fds, watch_output ? 2 : 1, timeout_ms) <= 0) {
    return readiness;
  }
  readiness.input = (fds[0].revents & POLLIN) != 0;
  // Input still unread takes precedence over a hang-up, so the last bytes sent before a disconnect
  // can be read first.
  readiness.hung_up = !readiness.input && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  readiness.output = watch_output && fds[1].revents != 0;  // takes bytes, or has failed
  return readiness;
}

std::optional<int> QueuedOutput(int end) {
  int queued = 0;
  if (::ioctl(end, TIOCOUTQ, &queued) != 0) {
    return std::nullopt;
  }
  return queued;
}

std::optional<std::pair<int, int>> WindowSize(int end) {
  winsize size{};
  // A terminal whose size was never set reports zeros, which count as unknown. The pair is columns
  // first: 25 rows of 80 give (80, 25).
  if (::ioctl(end, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    return std::pair<int, int>(size.ws_col, size.ws_row);
  }
  return std::nullopt;
}

struct RawLine::Saved {
  termios modes{};
  bool taken = false;
};

RawLine::RawLine(int end) : end_(end), saved_(std::make_unique<Saved>()) {
  if (::isatty(end_) == 0 || ::tcgetattr(end_, &saved_->modes) != 0) {
    return;
  }
  termios raw = saved_->modes;
  // Without ISIG, Ctrl-C arrives as byte 3 instead of raising SIGINT; clearing IXON and ICRNL
  // below likewise passes Ctrl-S and carriage return unchanged, and clearing OPOST keeps line
  // feeds from being expanded.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP));
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Only a successful change is marked, so Restore leaves a line alone that was never altered.
  saved_->taken = ::tcsetattr(end_, TCSANOW, &raw) == 0;
}

RawLine::~RawLine() {
  Restore();
}

// TCSADRAIN lets output already written leave under the raw modes before the old ones return.
// Clearing `taken` makes a second call, such as the destructor's, do nothing.
void RawLine::Restore() {
  if (saved_->taken) {
    ::tcsetattr(end_, TCSADRAIN, &saved_->modes);
    saved_->taken = false;
  }
}

PrivateDirectory::PrivateDirectory(int node) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/bbsad-node" + std::to_string(node) + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  // Node 3 without TMPDIR gives /tmp/bbsad-node3- and six generated characters.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) != nullptr) {
    path_ = name.data();
  } else {
    failure_ = std::strerror(errno);
  }
}

void PrivateDirectory::Remove() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    // Emptying the path makes Made() false and a repeated Remove() harmless, even when the
    // deletion itself failed.
    path_.clear();
  }
}

void TakeEndingSignals() {
  constexpr int kEnding[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                             SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
  constexpr int kCrash[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
  auto take = [](int signal, bool crash) {
    struct sigaction before {};
    // The present action is read before anything is replaced, so a signal the parent set to be
    // ignored, as nohup does with SIGHUP, stays so.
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
  // SIGRTMIN can be a run-time value in the C library, so these signals cannot join the constexpr
  // list.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    take(signal, false);
  }
  for (const int signal : kCrash) {
    take(signal, true);
  }
  ::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the module's write instead
  ::signal(SIGPIPE, SIG_IGN);  // a closed connection shows as a failed write
}

int EndingSignal() {
  return g_signal.load();
}

// Exit codes are built from the header's fixed numbers, so the build stops if this system's
// differ.
static_assert(kHangUp == SIGHUP && kTerminate == SIGTERM);

}  // namespace door_system
