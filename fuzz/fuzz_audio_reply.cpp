#include <cstddef>
#include <cstdint>
#include <string>

#include "hosts/door/caller_audio.h"

// A terminal's bytes after the door asks whether it plays the show's sound: the answer, if
// any, is taken out whole and nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string given(reinterpret_cast<const char*>(data), size);
  std::string bytes = given;
  const auto answer = caller_audio::TakeFormatAnswer(bytes);
  if (!answer && bytes != given) {
    __builtin_trap();
  }
  // The shortest answer is CSI = 7;101;1;5;0n, the longest holds nine-digit numbers.
  if (answer && (bytes.size() + 15 > given.size() || bytes.size() + 40 < given.size())) {
    __builtin_trap();
  }
  return 0;
}
