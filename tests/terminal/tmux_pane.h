#pragma once

// Real terminals for the tests of the built programs: a detached tmux pane running a shell,
// on a tmux server of its own (BBSAD_TMUX names the tmux program), read back with
// capture-pane, and the small shell helpers around it. Nothing is timed: every wait is a
// poll for a screen with a generous limit.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/terminal/virtual_terminal.h"

namespace tmux_pane {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(60);
constexpr const char* kPrompt = "PROMPT> ";
// The prompt as capture-pane gives it back on an empty command line, trailing blank cut.
constexpr const char* kIdlePrompt = "PROMPT>";

struct CommandResult {
  int status = -1;
  std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    result.output.append(buffer, n);
  }
  result.status = ::pclose(pipe);
  return result;
}

inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// One detached pane running a shell, on its own tmux server.
class Pane {
 public:
  Pane(int columns, int rows, const fs::path& directory, bool truecolor)
      : columns_(columns), rows_(rows) {
    static int serial = 0;
    socket_ = "bbsad-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const CommandResult version = Tmux("-V");
    if (version.status != 0) {
      ADD_FAILURE() << "tmux does not run (" << BBSAD_TMUX << "): " << version.output;
      return;
    }
    std::string shell = "env -u TMUX -u COLORTERM PS1=" + Quoted(kPrompt);
    if (truecolor) {
      shell += " COLORTERM=truecolor";
    }
    shell += " bash --norc --noprofile";
    const CommandResult started =
        Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " -c " + Quoted(directory.string()) + " " + Quoted(shell));
    started_ = started.status == 0;
    if (!started_) {
      ADD_FAILURE() << "tmux new-session failed: " << started.output;
      return;
    }
    // The status line would take a row from the pane.
    Tmux("set-option -g status off");
    Tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    started_ = WaitForText(
        [](const std::string& screen) { return screen.find(kIdlePrompt) != std::string::npos; });
    if (!started_) {
      ADD_FAILURE() << "no prompt in the pane: [" << Text() << "]";
    }
  }
  ~Pane() { Tmux("kill-server"); }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  bool Started() const { return started_; }

  CommandResult Tmux(const std::string& arguments) const {
    return RunCommand("env -u TMUX " + std::string(BBSAD_TMUX) + " -L " + socket_ + " " +
                      arguments);
  }

  // Types a line into the shell.
  void Line(const std::string& text) const {
    Tmux("send-keys -t 0 -l " + Quoted(text));
    Tmux("send-keys -t 0 Enter");
  }
  void Keys(const std::string& text) const { Tmux("send-keys -t 0 -l " + Quoted(text)); }

  std::string Text() const { return Tmux("capture-pane -p -t 0").output; }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::stringstream text(Text());
    std::string row;
    while (std::getline(text, row)) {
      rows.push_back(row);
    }
    rows.resize(static_cast<size_t>(rows_));
    return rows;
  }
  // The pane with its colours, read into a test terminal.
  VirtualTerminal Colours() const {
    std::string captured = Tmux("capture-pane -p -e -t 0").output;
    std::string lines;
    for (char c : captured) {
      lines += c == '\n' ? std::string("\x1b[0m\r\n") : std::string(1, c);
    }
    VirtualTerminal terminal(columns_, rows_ + 1);
    terminal.Feed(lines);
    return terminal;
  }

  bool WaitForText(const std::function<bool(const std::string&)>& ready) const {
    return WaitForRows([&](const std::vector<std::string>&) { return ready(Text()); });
  }
  bool WaitForRows(const std::function<bool(const std::vector<std::string>&)>& ready) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready(Rows())) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Several tmux commands in one call, so that their keys reach the pane together.
  void Together(const std::vector<std::string>& commands) const {
    std::string joined;
    for (const std::string& command : commands) {
      joined += (joined.empty() ? "" : " \\; ") + command;
    }
    Tmux(joined);
  }
  std::string Format(const std::string& variable) const {
    return Trimmed(Tmux("display-message -p -t 0 '#{" + variable + "}'").output);
  }
  // The shell's `echo "exit=$?"` after the show.
  bool WaitForExit() const {
    return WaitForText(
        [](const std::string& text) { return text.find("exit=") != std::string::npos; });
  }
  bool WaitForAltScreen() const {
    return WaitForText([&](const std::string&) { return Format("alternate_on") == "1"; });
  }
  // The shell has its own modes back, the main screen and a visible cursor.
  void ExpectTerminalBack(const fs::path& directory) const {
    ASSERT_TRUE(WaitForText([&](const std::string&) {
      return !ReadFile(directory / "after.txt").empty();
    })) << Text();
    EXPECT_EQ(ReadFile(directory / "before.txt"), ReadFile(directory / "after.txt"));
    EXPECT_EQ(Format("alternate_on"), "0");
    EXPECT_EQ(Format("cursor_flag"), "1");
  }

  // The newest process of the pane's session whose command line is `command`, 0 when none:
  // never a process of another test's pane, however many run side by side.
  pid_t SessionProcess(const std::string& command) const {
    const std::string shell_pid = Trimmed(Tmux("display-message -p -t 0 '#{pane_pid}'").output);
    const std::string found =
        Trimmed(RunCommand("pgrep -s " + shell_pid + " -n -f '^" + command + "$'").output);
    return found.empty() ? 0 : static_cast<pid_t>(std::stol(found));
  }

  // The process the shell runs in the foreground now, 0 when none.
  pid_t ShellChild() const {
    const std::string shell_pid = Trimmed(Tmux("display-message -p -t 0 '#{pane_pid}'").output);
    const std::string child = Trimmed(RunCommand("pgrep -P " + shell_pid + " -n bbsad").output);
    return child.empty() ? 0 : static_cast<pid_t>(std::stol(child));
  }

 private:
  int columns_;
  int rows_;
  std::string socket_;
  bool started_ = false;
};

// A directory of its own for one run.
struct RunDirectory {
  RunDirectory() {
    path = fs::temp_directory_path() /
           ("bbsad-tmux-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~RunDirectory() { fs::remove_all(path); }
  fs::path path;
  static inline int serial = 0;
};

}  // namespace tmux_pane
