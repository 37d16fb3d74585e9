// libFuzzer target for the font reader: any bytes give a font or a FontError, nothing else.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/vga/vga_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  for (const int height : {8, 16}) {
    try {
      ParsePsf1(bytes, height, "fuzz");
    } catch (const FontError&) {
    }
  }
  return 0;
}
