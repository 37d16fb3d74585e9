#pragma once

// Running bbsad-make as a sysop does, in a folder of the test's own.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

struct TempDir {
  TempDir() {
    static int serial = 0;
    path = std::filesystem::temp_directory_path() /
           ("bbsad-board-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path path;
};

struct MakeResult {
  int status = -1;     // the exit code
  std::string output;  // standard output and error together
};

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// `shell_first` runs in the same shell before the tool (a ulimit). A tool that hangs is
// stopped after a while and counts as a failure (status 124).
inline MakeResult RunMake(const std::vector<std::string>& arguments,
                          const std::string& shell_first = "") {
  std::string command = shell_first + "timeout 60 " + ShellQuoted(BBSAD_MAKE);
  for (const std::string& argument : arguments) {
    command += " " + ShellQuoted(argument);
  }
  MakeResult result;
  FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    result.output.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
