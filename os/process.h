#pragma once

// The process's own world, as each system gives it.

#include <string>
#include <vector>

namespace host_process {

// "NAME=value" entries of the process's environment, in order.
std::vector<std::string> Environment();

// The null device opened for writing, kept from programs the process starts; -1 when it
// cannot be opened.
int OpenNullForWriting();

}  // namespace host_process
