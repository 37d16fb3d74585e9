#include "hosts/terminal/tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <termios.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_sequences.h"

namespace {

// State the signal handlers reach, the process's since one Tty owns the signals at a time.
// Lock-free atomics, since a handler may run on a thread other than the one that looks.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<Tty*> g_owner{nullptr};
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

// Faults of the process itself; the same signals sent by another process end the show.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
// Every other catchable signal whose default action ends the process (the real-time ones
// are added at run time), and the ones the session answers.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM,   SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGPWR};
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

void OnCrash(int signal, siginfo_t* info, void*) {
  // SIGABRT is abort()'s even when raised by the process itself; the others, sent by
  // another process, are a request to end like SIGTERM.
  if (signal != SIGABRT && info != nullptr && info->si_code <= 0) {
    g_terminate = signal;
    return;
  }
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
  int none = 0;
  g_terminate.compare_exchange_strong(none, signal);
}

struct sigaction Action(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return action;
}

void Install(int signal, void (*handler)(int), int flags) {
  const struct sigaction action = Action(handler, flags);
  ::sigaction(signal, &action, nullptr);
}

// -1: the descriptor no longer answers (the terminal has gone).
int BytesWaiting(int fd) {
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) != 0) {
    return -1;
  }
  return count;
}

bool HungUp(int fd) {
  pollfd input{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&input, 1, 0) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Asks the kernel whether it would put a key back into the input, without giving it one:
// with no key to copy, a permitted TIOCSTI fails on the address, a refused one before it.
bool KernelGivesKeysBack(int fd) {
  errno = 0;
  return ::ioctl(fd, TIOCSTI, nullptr) != 0 && errno == EFAULT;
}

}  // namespace

struct Tty::Modes {
  termios user{};
  termios raw{};
};

Tty::Tty(int output_fd, int input_fd)
    : output_fd_(output_fd), input_fd_(input_fd), modes_(std::make_unique<Modes>()) {}

Tty::~Tty() {
  End();
}

bool OpenUserTerminal(int columns, int rows, int& output_fd, int& input_fd, std::string& refusal) {
  output_fd = STDOUT_FILENO;
  if (::isatty(STDOUT_FILENO) == 0) {
    refusal = "standard output is not a terminal; run bbsad in a terminal window";
    return false;
  }
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < columns ||
      size.ws_row < rows) {
    refusal = "the terminal is " + std::to_string(size.ws_col) + " columns by " +
              std::to_string(size.ws_row) + " rows; the show needs at least " +
              std::to_string(columns) + " by " + std::to_string(rows);
    return false;
  }
  input_fd = STDIN_FILENO;
  if (::isatty(STDIN_FILENO) == 0) {
    const char* name = ::ttyname(STDOUT_FILENO);
    input_fd = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (input_fd < 0) {
      refusal = "cannot read keys from the terminal";
      return false;
    }
  }
  return true;
}

bool StandardStreamsAreTerminal(TerminalSize& size) {
  if (::isatty(STDOUT_FILENO) == 0 || ::isatty(STDIN_FILENO) == 0) {
    return false;
  }
  winsize window{};
  const bool known = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0;
  size = TerminalSize{.columns = known ? window.ws_col : 0, .rows = known ? window.ws_row : 0};
  return true;
}

void Tty::WaitForInput(std::chrono::milliseconds timeout) {
  pollfd input{.fd = input_fd_, .events = POLLIN, .revents = 0};
  ::poll(&input, 1, static_cast<int>(timeout.count()));
}

void Tty::TakeLoneKey() {
  int waiting = 0;
  if (::ioctl(input_fd_, FIONREAD, &waiting) == 0 && waiting == 1) {
    char key = 0;
    [[maybe_unused]] const ssize_t taken = ::read(input_fd_, &key, 1);
  }
}

void LetFileSizeLimitFailWrites() {
  ::signal(SIGXFSZ, SIG_IGN);
}

bool Tty::Begin() {
  Tty* none = nullptr;
  if (begun_ || !g_owner.compare_exchange_strong(none, this)) {
    return false;  // the terminal and the signals are another owner's
  }
  if (::tcgetattr(input_fd_, &modes_->user) != 0) {
    g_owner = nullptr;
    return false;
  }
  begun_ = true;
  g_output_fd = output_fd_;
  g_input_fd = input_fd_;
  g_user_modes = modes_->user;
  g_have_modes = 1;
  g_terminate = 0;
  can_give_back_ = KernelGivesKeysBack(input_fd_);
  TakeSignals();

  modes_->raw = modes_->user;
  modes_->raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
  modes_->raw.c_iflag &= static_cast<tcflag_t>(~IXON);
  modes_->raw.c_cc[VMIN] = 1;
  modes_->raw.c_cc[VTIME] = 0;
  undo_.Record("modes", "", [this] {
    ::tcsetattr(input_fd_, TCSANOW, &modes_->user);
    g_have_modes = 0;
  });
  SetRawMode(true);
  return true;
}

void Tty::TakeSignals() {
  stack_t stack{};
  stack.ss_sp = g_alt_stack;
  stack.ss_size = kAltStackBytes;
  stack_t previous_stack{};
  ::sigaltstack(&stack, &previous_stack);
  undo_.Record("signal stack", "", [previous_stack] {
    if ((previous_stack.ss_flags & SS_ONSTACK) == 0) {
      ::sigaltstack(&previous_stack, nullptr);
    }
  });

  std::vector<std::pair<int, struct sigaction>> previous;
  auto take = [&](int signal, const struct sigaction& action, bool unless_ignored) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0) {
      return;
    }
    if (unless_ignored && before.sa_handler == SIG_IGN) {
      return;  // as nohup left it: the user asked for this signal not to end the process
    }
    previous.emplace_back(signal, before);
    ::sigaction(signal, &action, nullptr);
  };
  struct sigaction crash {};
  crash.sa_sigaction = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int signal : kCrashSignals) {
    take(signal, crash, false);
  }
  for (int signal : kEndingSignals) {
    take(signal, Action(OnEnd, SA_RESTART), true);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    take(signal, Action(OnEnd, SA_RESTART), true);
  }
  take(SIGWINCH, Action(OnWinch, SA_RESTART), false);
  take(SIGTSTP, Action(OnTstp, SA_RESTART), false);
  take(SIGCONT, Action(OnCont, SA_RESTART), false);
  undo_.Record("signal handlers", "", [previous] {
    for (const auto& [signal, action] : previous) {
      ::sigaction(signal, &action, nullptr);
    }
  });
}

TerminalReplies Tty::Query(std::chrono::milliseconds timeout) {
  if (BytesWaiting(input_fd_) != 0) {
    // Keys typed ahead of the show: not one is read, so nothing is asked whose answer
    // would have to be read from behind them.
    return TerminalReplies{};
  }
  std::string queries;
  // The cursor report is asked at a known place first, then at the user's cursor: the
  // user's position is the report right after "1;1", which no key sends.
  queries += seq::kSaveCursor;
  queries += seq::kHomeCursor;
  queries += seq::kQueryCursorPosition;
  queries += seq::kRestoreCursor;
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
  auto read_some = [&](int wait_ms) {
    pollfd input{.fd = input_fd_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&input, 1, wait_ms);
    if (ready < 0 && errno == EINTR) {
      return true;
    }
    if (ready <= 0 || (input.revents & POLLIN) == 0) {
      return false;
    }
    char buffer[512];
    const ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
    if (n <= 0) {
      return false;
    }
    parser.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    return true;
  };
  while (!parser.Replies().device_attributes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
      break;
    }
  }
  if (!parser.Typed().empty() && can_give_back_) {
    // A key came in with the replies: take what follows it too, so that all of it goes
    // back in the order typed.
    while (BytesWaiting(input_fd_) > 0 && read_some(0)) {
    }
  }
  parser.Finish();
  if (can_give_back_) {
    GiveBack(parser.Typed());
  } else {
    typed_ahead_ = parser.Typed();
  }
  return parser.Replies();
}

void Tty::GiveBack(std::string_view keys) {
  for (char c : keys) {
    if (::ioctl(input_fd_, TIOCSTI, &c) != 0) {
      return;
    }
  }
}

void Tty::End() {
  if (!begun_) {
    return;
  }
  begun_ = false;
  undo_.Run([this](std::string_view bytes) { Write(bytes); });
  UpdateCrashBytes();
  g_owner = nullptr;
  const int signal = g_terminate;
  if (signal != 0) {
    EndBySignal(signal);
  }
}

void Tty::Gone() {
  broken_ = true;
  int none = 0;
  g_terminate.compare_exchange_strong(none, SIGHUP);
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
      Gone();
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
  if (::poll(&output, 1, 0) == 1 && (output.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    Gone();
    return true;
  }
  return (output.revents & POLLOUT) != 0;
}

void Tty::TakeEndOfFile(int waiting) {
  const cc_t end_of_file = modes_->user.c_cc[VEOF];
  if (waiting != 1 || !can_give_back_ || end_of_file == _POSIX_VDISABLE) {
    return;
  }
  char key = 0;
  if (::read(input_fd_, &key, 1) != 1) {
    return;
  }
  if (static_cast<cc_t>(key) == end_of_file) {
    end_of_file_taken_ = true;
    return;
  }
  GiveBack(std::string_view(&key, 1));
}

bool Tty::InputPending() {
  if (end_of_file_taken_ || !typed_ahead_.empty()) {
    return true;
  }
  const int waiting = BytesWaiting(input_fd_);
  if (waiting < 0 || (waiting == 0 && HungUp(input_fd_))) {
    Gone();
    return false;
  }
  if (waiting > 0 && !key_examined_) {
    key_examined_ = true;
    TakeEndOfFile(waiting);
  }
  return waiting > 0;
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
    ::tcsetattr(input_fd_, TCSANOW, raw ? &modes_->raw : &modes_->user);
  }
}

void Tty::StopProcess() {
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  Install(SIGTSTP, OnTstp, SA_RESTART);
  g_continued = 0;  // the caller takes the terminal again anyway
}

void Tty::EndBySignal(int signal) {
  if (end_cleanup_) {
    const std::function<void()> cleanup = std::move(end_cleanup_);
    end_cleanup_ = nullptr;
    cleanup();
  }
  if (begun_) {
    begun_ = false;
    undo_.Run([this](std::string_view bytes) { Write(bytes); });
    g_owner = nullptr;
  }
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);
}

void Tty::SetCrashRestore(std::string_view bytes) {
  if (!begun_) {
    return;
  }
  if (bytes.empty()) {
    undo_.Forget("screen");
  } else {
    undo_.Record("screen", std::string(bytes));
  }
  UpdateCrashBytes();
}

void Tty::UpdateCrashBytes() {
  const std::string bytes = undo_.Bytes();
  const int next = 1 - g_crash_restore_current.load(std::memory_order_relaxed);
  const size_t length = bytes.size() < kCrashRestoreMax ? bytes.size() : kCrashRestoreMax;
  std::memcpy(g_crash_restore[next], bytes.data(), length);
  g_crash_restore_length[next] = length;
  g_crash_restore_current.store(next, std::memory_order_release);
}
