#pragma once

// The check a sysop's module passes before it is carried: a 31-instrument, four-channel
// tracker module whose header's own lengths the file holds, small enough for the memory the
// player kit takes from DOS beside the show. Refusals name the file and the reason.

#include <cstdint>
#include <span>
#include <string>

struct ModuleFacts {
  std::string title;
  std::string signature;
  int song_length = 0;
  int patterns = 0;
  int instruments_used = 0;     // instruments with a sample
  uint32_t expected_bytes = 0;  // what the header promises
};

namespace module_check {
// DOS leaves the program some 560 KB of conventional memory on a machine of the time with
// its drivers loaded; the show's image, its 20,000-byte stack and 10,000-byte heap take
// about 55 KB of it, and the kit wants the rest of a spare segment for its mixing. What is
// left for the module itself:
constexpr uint32_t kMaxModuleBytes = 450 * 1024;
}  // namespace module_check

// Throws BoardError naming `name` when the module cannot be carried.
ModuleFacts CheckModule(std::span<const uint8_t> module, const std::string& name);
