#pragma once

// Runs a tool and sends it a signal just as it starts writing into a chosen file: the
// child runs traced, and at the entry of its first write() to a descriptor whose file name
// holds `marker` it gets `signal`, then runs on untraced. So a test can end a tool in the
// middle of writing its output, every time, without racing it.

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

struct SignalledRun {
  int status = 0;        // as waitpid gives it
  bool reached = false;  // the write was reached and the signal sent
};

// `environment`: NAME=value entries the child gets on top of the test's own.
inline SignalledRun SignalAtWrite(const std::vector<std::string>& command,
                                  const std::string& marker,
                                  int signal,
                                  const std::filesystem::path& error_file,
                                  const std::vector<std::string>& environment = {}) {
  SignalledRun run;
  const pid_t child = ::fork();
  if (child < 0) {
    return run;
  }
  if (child == 0) {
    const int error = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int input = ::open("/dev/null", O_RDONLY);
    if (error < 0 || input < 0) {
      ::_exit(126);
    }
    ::dup2(error, STDERR_FILENO);
    ::dup2(input, STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : command) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    for (const std::string& entry : environment) {
      ::putenv(const_cast<char*>(entry.c_str()));
    }
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);  // the parent sets its options here
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
  for (;;) {
    if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) {
      run.status = status;
      return run;
    }
    int pass = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info);
      const auto number = static_cast<long>(info.entry.nr);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY &&
          (number == SYS_write || number == SYS_pwrite64 || number == SYS_writev)) {
        char name[4096] = {};
        const std::string fd = "/proc/" + std::to_string(child) + "/fd/" +
                               std::to_string(static_cast<int>(info.entry.args[0]));
        const ssize_t length = ::readlink(fd.c_str(), name, sizeof name - 1);
        if (length > 0 &&
            std::string(name, static_cast<size_t>(length)).find(marker) != std::string::npos) {
          run.reached = true;
          ::kill(child, signal);
          ::ptrace(PTRACE_DETACH, child, nullptr, nullptr);
          ::waitpid(child, &status, 0);
          run.status = status;
          return run;
        }
      }
    } else if (WSTOPSIG(status) != SIGTRAP) {
      pass = WSTOPSIG(status);  // a signal of the tool's own goes on to it
    }
    ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
  }
}
