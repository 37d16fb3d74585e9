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

}  // namespace host_process
