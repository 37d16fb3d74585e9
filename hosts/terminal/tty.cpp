#include "hosts/terminal/tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "hosts/terminal/terminal_sequences.h"

namespace {

// State the signal handlers reach. One terminal per process, so these are the process's.
// Lock-free atomics, since a handler may run on a thread other than the one that looks.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_resized{0};
std::atomic<int> g_suspend{0};
std::atomic<int> g_continued{0};
std::atomic<int> g_terminate{0};

int g_output_fd = -1;
int g_input_fd = -1;
termios g_user_modes{};
std::atomic<int> g_have_modes{0};

// The crash restore, double-buffered so that a handler never reads a half-written one.
constexpr size_t kCrashRestoreMax = 2048;
char g_crash_restore[2][kCrashRestoreMax];
size_t g_crash_restore_length[2] = {0, 0};
std::atomic<int> g_crash_restore_current{0};

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr size_t kAltStackBytes = 64 * 1024;
char g_alt_stack[kAltStackBytes];

void WriteAllRaw(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

void OnCrash(int signal) {
  const int current = g_crash_restore_current.load(std::memory_order_acquire);
  WriteAllRaw(g_output_fd, g_crash_restore[current], g_crash_restore_length[current]);
  if (g_have_modes) {
    ::tcsetattr(g_input_fd, TCSANOW, &g_user_modes);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void OnWinch(int) {
  g_resized = 1;
}
void OnTstp(int) {
  g_suspend = 1;
}
void OnCont(int) {
  g_continued = 1;
}
void OnEnd(int signal) {
  g_terminate = signal;
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal, &action, nullptr);
}

void InstallHandlers() {
  stack_t stack{};
  stack.ss_sp = g_alt_stack;
  stack.ss_size = kAltStackBytes;
  ::sigaltstack(&stack, nullptr);
  for (int signal : kCrashSignals) {
    Install(signal, OnCrash, SA_ONSTACK | SA_NODEFER);
  }
  for (int signal : kEndingSignals) {
    Install(signal, OnEnd, SA_RESTART);
  }
  Install(SIGWINCH, OnWinch, SA_RESTART);
  Install(SIGTSTP, OnTstp, SA_RESTART);
  Install(SIGCONT, OnCont, SA_RESTART);
}

int BytesWaiting(int fd) {
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) != 0) {
    return 0;
  }
  return count;
}

}  // namespace

Tty::~Tty() {
  End();
}

bool Tty::Begin() {
  if (::tcgetattr(input_fd_, &user_modes_) != 0) {
    return false;
  }
  g_output_fd = output_fd_;
  g_input_fd = input_fd_;
  g_user_modes = user_modes_;
  g_have_modes = 1;
  SetCrashRestore("");
  InstallHandlers();

  raw_modes_ = user_modes_;
  raw_modes_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
  raw_modes_.c_iflag &= static_cast<tcflag_t>(~IXON);
  raw_modes_.c_cc[VMIN] = 1;
  raw_modes_.c_cc[VTIME] = 0;
  begun_ = true;
  SetRawMode(true);
  return true;
}

TerminalReplies Tty::Query(std::chrono::milliseconds timeout) {
  std::string queries;
  queries += seq::kQueryCursorPosition;
  queries += seq::kQuerySyncMode;
  for (int colour = 0; colour < 16; ++colour) {
    queries += "\x1b]4;";
    queries += std::to_string(colour);
    queries += ";?\x1b\\";
  }
  queries += seq::kQueryForeground;
  queries += seq::kQueryBackground;
  queries += seq::kQueryDeviceAttributes;
  Write(queries);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ReplyParser parser;
  while (!parser.Replies().device_attributes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      break;
    }
    pollfd input{.fd = input_fd_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      break;
    }
    char buffer[512];
    const ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    parser.Feed(std::string_view(buffer, static_cast<size_t>(n)));
  }
  if (parser.Replies().device_attributes) {
    parser.Finish();
  } else {
    // The terminal is slow or answers nothing: keep picking replies out of the input.
    awaiting_replies_ = true;
  }
  typed_ahead_ = parser.Typed();
  TerminalReplies replies = parser.Replies();
  if (awaiting_replies_) {
    late_replies_ = std::move(parser);
  }
  return replies;
}

void Tty::TakeLateReplies() {
  while (awaiting_replies_ && BytesWaiting(input_fd_) > 0) {
    char buffer[512];
    const ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
    if (n <= 0) {
      return;
    }
    const size_t typed_before = late_replies_.Typed().size();
    late_replies_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    typed_ahead_ += late_replies_.Typed().substr(typed_before);
    if (late_replies_.Replies().device_attributes) {
      awaiting_replies_ = false;  // the last reply is in; what follows is the user's
      const size_t typed_now = late_replies_.Typed().size();
      late_replies_.Finish();
      typed_ahead_ += late_replies_.Typed().substr(typed_now);
    }
  }
}

void Tty::End() {
  if (!begun_) {
    return;
  }
  begun_ = false;
  ::tcsetattr(input_fd_, TCSANOW, &user_modes_);
  // Keys that had to be read to find the replies among them go back to the input.
  for (char c : typed_ahead_) {
    if (::ioctl(input_fd_, TIOCSTI, &c) != 0) {
      break;
    }
  }
  typed_ahead_.clear();
  SetCrashRestore("");
  const int signal = g_terminate;
  if (signal != 0) {
    EndBySignal(signal);
  }
}

void Tty::Write(std::string_view bytes) {
  const char* data = bytes.data();
  size_t length = bytes.size();
  while (length > 0 && !broken_) {
    const ssize_t n = ::write(output_fd_, data, length);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN) {
        pollfd output{.fd = output_fd_, .events = POLLOUT, .revents = 0};
        ::poll(&output, 1, -1);
        continue;
      }
      broken_ = true;
      return;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

bool Tty::OutputDrained() {
  int queued = 0;
  if (::ioctl(output_fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
    return false;
  }
  // A pseudo-terminal reports an empty queue; it stops taking bytes when its buffer is full.
  pollfd output{.fd = output_fd_, .events = POLLOUT, .revents = 0};
  return ::poll(&output, 1, 0) == 1 && (output.revents & POLLOUT) != 0;
}

bool Tty::InputPending() {
  TakeLateReplies();
  if (!typed_ahead_.empty()) {
    return true;
  }
  return !awaiting_replies_ && BytesWaiting(input_fd_) > 0;
}

TerminalSize Tty::Size() {
  winsize size{};
  if (::ioctl(output_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return TerminalSize{};
  }
  return TerminalSize{.columns = size.ws_col, .rows = size.ws_row};
}

TerminalEvents Tty::TakeEvents() {
  TerminalEvents events;
  if (g_resized) {
    g_resized = 0;
    events.resized = true;
  }
  if (g_suspend) {
    g_suspend = 0;
    events.suspend = true;
  }
  if (g_continued) {
    g_continued = 0;
    events.continued = true;
  }
  events.terminate = g_terminate;
  return events;
}

void Tty::SetRawMode(bool raw) {
  if (begun_) {
    ::tcsetattr(input_fd_, TCSANOW, raw ? &raw_modes_ : &user_modes_);
  }
}

void Tty::StopProcess() {
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  Install(SIGTSTP, OnTstp, SA_RESTART);
  g_continued = 0;  // the caller takes the terminal again anyway
}

void Tty::EndBySignal(int signal) {
  ::tcsetattr(input_fd_, TCSANOW, &user_modes_);
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);
}

void Tty::SetCrashRestore(std::string_view bytes) {
  const int next = 1 - g_crash_restore_current.load(std::memory_order_relaxed);
  const size_t length = bytes.size() < kCrashRestoreMax ? bytes.size() : kCrashRestoreMax;
  std::memcpy(g_crash_restore[next], bytes.data(), length);
  g_crash_restore_length[next] = length;
  g_crash_restore_current.store(next, std::memory_order_release);
}
