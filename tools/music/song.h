#pragma once

// The show's tune, "Carrier Detect": an upbeat piece in A minor at 125 beats a minute.

#include <string>

#include "tools/module_writer.h"

namespace music {

// Fills `module` with the tune's instruments, patterns and song positions. Returns false
// with `error` naming the pattern and channel of a track that does not read.
bool ComposeSong(module_writer::Module& module, std::string& error);

}  // namespace music
