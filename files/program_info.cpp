#include "files/program_info.h"

#include <cstdio>
#include <system_error>

#include "os/process.h"

#ifndef BBSAD_VERSION
#error "the build gives BBSAD_VERSION"
#endif

namespace program_info {

namespace fs = std::filesystem;

const char* Version() {
  return BBSAD_VERSION;
}

void PrintVersion(const char* program) {
  std::printf(
      "%s (bbsad) %s\n"
      "Copyright (C) 2027 the bbsad developers.\n"
      "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n",
      program, BBSAD_VERSION);
}

fs::path ProgramFolder() {
  const fs::path self = host_process::OwnProgram();
  return self.empty() ? fs::path() : self.parent_path();
}

fs::path FindPart(const char* name) {
  const fs::path folder = ProgramFolder();
  if (folder.empty()) {
    return name;
  }
  const fs::path beside = folder / name;
  const fs::path installed = folder.parent_path() / "lib" / "bbsad" / name;
  std::error_code error;
  for (const fs::path& candidate : {beside, installed}) {
    if (fs::exists(candidate, error)) {
      return candidate;
    }
  }
  return beside;
}

}  // namespace program_info
