#pragma once

// Lays a module out byte for byte in the show's layout, refusing one that does not fit it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/module_text.h"
#include "tools/show_module.h"

namespace module_writer {

struct Instrument {
  std::string name;
  uint8_t volume = 0;
  std::vector<int8_t> sample;
};

using Pattern = std::array<module_text::Track, module_format::kChannels>;

struct Module {
  std::string title;
  std::vector<Instrument> instruments;  // instruments 1, 2, ...; the rest stay empty
  std::vector<Pattern> patterns;
  std::vector<uint8_t> orders;  // the song positions
};

// Writes `module` to `bytes`. Returns false with `error` saying what does not fit.
bool Write(const Module& module, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace module_writer
