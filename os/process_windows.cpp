/*
 * Answers from the C runtime's _environ, the NUL device and GetModuleFileNameW, keeping nothing
 * between calls.
 */
#include "os/process.h"

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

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

std::filesystem::path OwnProgram() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) {
      return {};
    }
    // A path that fits gives its length without the terminator, so less than the size; a cut one
    // gives the size itself, and the buffer doubles, 260 to 520, for another try.
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

std::string ProgramFileName(const std::string& name) {
  return name + ".exe";
}

}  // namespace host_process
