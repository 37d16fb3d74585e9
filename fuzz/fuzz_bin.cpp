/*
 * Feeds raw fuzz bytes to the shared art checks as binary text.
 */
#include "fuzz/fuzz_art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return FuzzArt(data, size, ArtFormat::kBinaryText);
}
