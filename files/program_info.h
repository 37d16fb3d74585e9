#pragma once

// What every program of the package says about itself, and where it finds the parts of an
// advert that are not programs of their own (the DOS program, the page's show).

#include <filesystem>

namespace program_info {

// The package's version, from the build's one place for it.
const char* Version();

// GNU style: "NAME (bbsad) VERSION", the copyright and the licence, to standard output.
void PrintVersion(const char* program);

// The part called `name`: beside the running program (the build folder), else in the
// package's library folder relative to it (PREFIX/bin/NAME finds PREFIX/lib/bbsad/name), so
// an installed tree works wherever it is moved. The first candidate that exists, or the one
// beside the program when none does, for the error message.
std::filesystem::path FindPart(const char* name);

// The folder the running program is in; empty when it cannot be told.
std::filesystem::path ProgramFolder();

}  // namespace program_info
