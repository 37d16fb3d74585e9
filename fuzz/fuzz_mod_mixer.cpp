// Feeds arbitrary bytes to the DOS program's module player as a module: Start must refuse
// or accept them, and mixing whatever it accepted must neither read outside the bytes nor
// hang. The settings come from the title's bytes, which the player itself never reads, so
// the fuzzer varies them with the rest and a real module is a good seed as it is.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "replayer/mod_mixer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) {
    return 0;
  }
  auto song = std::make_unique<modmix::Song>();
  const auto setting = [&](size_t at) -> uint8_t { return at < size ? data[at] : 0; };
  const auto rate_hz = static_cast<uint16_t>((setting(0) << 8) | setting(1));
  if (!modmix::Start(*song, data, static_cast<uint32_t>(size), rate_hz, setting(2) & 1,
                     setting(3) % 6)) {
    return 0;
  }
  modmix::SetVolumes(*song, setting(4), setting(5), setting(6), setting(7));
  std::vector<uint8_t> out(4096);
  const uint16_t piece = static_cast<uint16_t>(1 + setting(8) * 16);
  for (uint32_t mixed = 0; mixed < 60000 && !modmix::Ended(*song); mixed += piece) {
    modmix::Mix(*song, out.data(), piece);
  }
  return 0;
}
