/*
 * Answers from the C library's environ array, /dev/null and the /proc link to the running
 * executable, keeping nothing between calls.
 */
#include "os/process.h"

#include <fcntl.h>

extern char** environ;

namespace host_process {

std::vector<std::string> Environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

int OpenNullForWriting() {
  return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

std::filesystem::path OwnProgram() {
  std::error_code error;
  // With the error_code overload, a link that cannot be read gives an error, not an exception.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

std::string ProgramFileName(const std::string& name) {
  return name;
}

}  // namespace host_process
