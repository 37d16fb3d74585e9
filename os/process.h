#pragma once

// The process's own world, as each system gives it.

#include <filesystem>
#include <string>
#include <vector>

namespace host_process {

// "NAME=value" entries of the process's environment, in order.
std::vector<std::string> Environment();

// The null device opened for writing, kept from programs the process starts; -1 when it
// cannot be opened.
int OpenNullForWriting();

// The running program's own file; empty when the system does not say.
std::filesystem::path OwnProgram();

// A program's file name on this system: `name` itself, or with ".exe" on Windows.
std::string ProgramFileName(const std::string& name);

}  // namespace host_process
