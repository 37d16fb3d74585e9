#include "os/process.h"

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

namespace host_process {

std::vector<std::string> Environment() {
  std::vector<std::string> entries;
  for (char** entry = _environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

int OpenNullForWriting() {
  return ::_open("NUL", _O_WRONLY | _O_NOINHERIT);
}

}  // namespace host_process
