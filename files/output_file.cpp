#include "files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace {

constexpr int kSlots = 16;
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kFileMode = 0666;

// What a signal handler removes. A slot's path is written before it is marked in use, and
// a handler reads only slots in use, so it never sees half a name.
struct Slot {
  std::atomic<int> in_use{0};
  bool directory = false;
  char path[PATH_MAX] = {};
};
Slot g_slots[kSlots];
const char* g_tool = "";
std::atomic<pid_t> g_forward_to{0};
std::atomic<int> g_ending{0};

struct Input {
  dev_t device;
  ino_t inode;
  std::string name;
};
std::vector<Input> g_inputs;

// The signals whose default action ends the process, but for the two no handler can take;
// the real-time ones are added at run time. Crash signals included: a tool that crashes
// mid-write still takes its half-written file away.
constexpr int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

void Say(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
}

void RemoveRegistered() {
  for (const bool directories : {false, true}) {
    for (int i = kSlots - 1; i >= 0; --i) {
      Slot& slot = g_slots[i];
      if (slot.in_use.load(std::memory_order_acquire) == 1 && slot.directory == directories) {
        if (directories) {
          ::rmdir(slot.path);
        } else {
          ::unlink(slot.path);
        }
      }
    }
  }
}

bool IsCrash(int signal) {
  return signal == SIGILL || signal == SIGTRAP || signal == SIGABRT || signal == SIGBUS ||
         signal == SIGFPE || signal == SIGSEGV || signal == SIGSYS;
}

extern "C" void OnEndingSignal(int signal) {
  const int saved_errno = errno;
  if (const pid_t child = g_forward_to.load(); child != 0) {
    if (!IsCrash(signal)) {
      ::kill(child, signal);
      errno = saved_errno;
      return;
    }
    ::kill(child, SIGTERM);
  }
  // One ending at a time: a second signal may reach another thread while the first
  // ending runs; that thread waits for the end the first one brings.
  if (g_ending.exchange(1) != 0) {
    for (;;) {
      ::pause();
    }
  }
  RemoveRegistered();
  Say(g_tool);
  Say(": ended by ");
  const char* name = ::sigabbrev_np(signal);
  char number[16] = {};
  if (name == nullptr) {
    // A real-time signal: its number, written by hand as no formatter is safe here.
    int at = sizeof number - 1;
    for (int n = signal; n > 0 && at > 0; n /= 10) {
      number[--at] = static_cast<char>('0' + n % 10);
    }
    Say("signal ");
    Say(number + at);
  } else {
    Say("SIG");
    Say(name);
  }
  Say("; no unfinished file is left\n");
  errno = saved_errno;
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void Take(int signal) {
  struct sigaction before {};
  if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
    return;  // as nohup left it: the user asked for this signal not to end the tool
  }
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigfillset(&action.sa_mask);  // one ending at a time
  ::sigaction(signal, &action, nullptr);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISLNK(mode)) {
    return "a symbolic link";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "not a regular file";
}

mode_t FileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return kFileMode & ~mask;
}

}  // namespace

namespace output_file {

void CleanUpOnEndingSignals(const char* tool) {
  g_tool = tool;
  ::signal(SIGXFSZ, SIG_IGN);
  for (const int signal : kEndingSignals) {
    Take(signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    Take(signal);
  }
}

void ForwardEndingSignalsTo(pid_t child) {
  g_forward_to.store(child);
}

int RemoveOnSignal(const fs::path& path, bool directory) {
  const std::string& name = path.native();
  if (name.size() >= PATH_MAX) {
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    if (slot.in_use.load(std::memory_order_relaxed) == 0) {
      std::memcpy(slot.path, name.c_str(), name.size() + 1);
      slot.directory = directory;
      slot.in_use.store(1, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void Forget(int slot) {
  if (slot >= 0 && slot < kSlots) {
    g_slots[slot].in_use.store(0, std::memory_order_release);
  }
}

void NoteInput(int fd, const fs::path& name) {
  struct stat read {};
  if (::fstat(fd, &read) == 0) {
    g_inputs.push_back(Input{read.st_dev, read.st_ino, name.string()});
  }
}

void CheckTarget(const fs::path& target, std::span<const fs::path> inputs) {
  struct stat found {};
  if (::lstat(target.c_str(), &found) != 0) {
    return;  // a new name, or one whose trouble the creation reports
  }
  if (!S_ISREG(found.st_mode)) {
    throw OutputError(target.string() + ": " + KindOf(found.st_mode) +
                      "; the output must be a regular file or a new name");
  }
  auto refuse = [&](const std::string& input) {
    throw OutputError(target.string() + ": is " + input +
                      ", one of the inputs; name another file for the output");
  };
  auto same = [&](const struct stat& read) {
    return read.st_dev == found.st_dev && read.st_ino == found.st_ino;
  };
  struct stat self {};
  if (::stat("/proc/self/exe", &self) == 0 && same(self)) {
    refuse(std::string(g_tool[0] != '\0' ? g_tool : "this tool") + "'s own program");
  }
  for (const fs::path& input : inputs) {
    struct stat read {};
    if (::stat(input.c_str(), &read) == 0 && same(read)) {
      refuse(input.string());
    }
  }
  for (const Input& input : g_inputs) {
    if (input.device == found.st_dev && input.inode == found.st_ino) {
      refuse(input.name);
    }
  }
}

}  // namespace output_file

TemporaryFile::TemporaryFile(const fs::path& target) : target_(target) {
  std::string name = target.native() + ".part-XXXXXX";
  // mkstemp creates with O_EXCL: a name already there, a link among them, is never used.
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    throw OutputError(target.string() + ": cannot be written (" + std::strerror(errno) + ")");
  }
  path_ = name;
  slot_ = output_file::RemoveOnSignal(path_);
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  if (!committed_) {
    ::unlink(path_.c_str());
  }
  output_file::Forget(slot_);
}

fs::path TemporaryFile::OpenName() const {
  return "/proc/self/fd/" + std::to_string(fd_);
}

void TemporaryFile::Write(std::span<const uint8_t> bytes) {
  const uint8_t* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw OutputError(target_.string() + ": writing failed (" + std::strerror(errno) + ")");
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
}

void TemporaryFile::Commit(bool executable) {
  auto fail = [&](const char* what) {
    throw OutputError(target_.string() + ": " + what + " (" + std::strerror(errno) + ")");
  };
  if (::fchmod(fd_, executable ? kProgramMode : FileMode()) != 0) {
    fail("cannot be put in place");
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    fail("writing failed");
  }
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    fail("cannot be put in place");
  }
  committed_ = true;
}
