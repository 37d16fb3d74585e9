#pragma once

// Stands in for the module mixer while the DOS drivers are brought up without it: a steady
// 440 Hz square tone for any module with a 31-instrument signature. Never linked into the
// product once the mixer is in the tree.

#include <cstdint>

namespace modmix {

struct Song {
  uint32_t phase = 0;
  uint32_t step = 0;
  uint8_t level = 64;
};

bool Start(Song& song,
           const uint8_t* module,
           uint32_t length,
           uint16_t rate_hz,
           uint8_t effect_option,
           uint8_t song_end_mode);
void SetVolumes(Song& song, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4);
void Mix(Song& song, uint8_t* out, uint16_t count);
bool Ended(const Song& song);

}  // namespace modmix
