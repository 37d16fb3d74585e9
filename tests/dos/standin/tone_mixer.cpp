/*
 * Makes an unsigned 8-bit square wave from a 16-bit phase; Start sets the step Mix adds per
 * sample.
 */
#include "platform/dos/mod_mixer.h"

namespace modmix {

bool Start(Song& song, const uint8_t* module, uint32_t length, uint16_t rate_hz, uint8_t, uint8_t) {
  if (length < 1084 || module[1080] != 'M' || module[1082] != 'K' || rate_hz == 0) {
    return false;
  }
  song = Song{};
  // 65,536 phase units make one cycle: at 22,050 Hz the step is 1,307.
  song.step = 440u * 65536u / rate_hz;
  return true;
}

void SetVolumes(Song& song, uint8_t v1, uint8_t, uint8_t, uint8_t) {
  // At most 63, so 128 plus or minus it fits a byte.
  song.level = static_cast<uint8_t>(v1 / 4);
}

void Mix(Song& song, uint8_t* out, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    song.phase = (song.phase + song.step) & 0xFFFF;
    out[i] = static_cast<uint8_t>(song.phase < 0x8000 ? 128 + song.level : 128 - song.level);
  }
}

bool Ended(const Song&) {
  return false;
}

}  // namespace modmix
