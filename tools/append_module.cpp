// append_module IMAGE MODULE OUTPUT: writes OUTPUT as IMAGE followed by MODULE, executable,
// and fails when MODULE's length is not the length the program counts back from its end.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "show/embedded_module.h"

namespace {

// Replaces what bytes held with the file's contents. Reaching the end of a file does not set the
// bad bit, so only a read error makes the result false after a successful open; an empty file
// succeeds with an empty vector.
bool ReadWhole(const char* path, std::vector<char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: append_module IMAGE MODULE OUTPUT\n";
    return 2;
  }
  std::vector<char> image;
  std::vector<char> module;
  if (!ReadWhole(argv[1], image) || !ReadWhole(argv[2], module)) {
    std::cerr << "append_module: cannot read " << argv[1] << " or " << argv[2] << "\n";
    return 1;
  }
  // Checked before anything is opened for writing, so a module of the wrong length leaves OUTPUT
  // as it was.
  if (static_cast<long long>(module.size()) != kModuleLength) {
    std::cerr << "append_module: " << argv[2] << " is " << module.size()
              << " bytes, but the program expects a module of " << kModuleLength << " bytes\n";
    return 1;
  }
  const std::string temporary = std::string(argv[3]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.write(module.data(), static_cast<std::streamsize>(module.size()));
    if (!out) {
      std::cerr << "append_module: cannot write " << temporary << "\n";
      return 1;
    }
  }
  // The mode is set before the rename, so the new file is already executable when it takes
  // OUTPUT's name. The temporary lies in the same directory, which lets the rename replace an
  // older OUTPUT in one step.
  if (chmod(temporary.c_str(), 0755) != 0 || std::rename(temporary.c_str(), argv[3]) != 0) {
    std::perror("append_module");
    return 1;
  }
  return 0;
}
