#include <cstddef>
#include <cstdint>
#include <span>

#include "board/sauce.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const SaucedFile file = ReadSauce(std::span(data, size));
  // The content is a prefix of the input: reading it all must stay inside.
  volatile uint8_t sum = 0;
  for (uint8_t byte : file.content) {
    sum = static_cast<uint8_t>(sum + byte);
  }
  if (file.content.size() > size || (file.sauce && file.sauce->comments.size() > 255)) {
    __builtin_trap();
  }
  return 0;
}
