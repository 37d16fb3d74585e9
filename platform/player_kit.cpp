// The module-player kit. On the PC it hooks the timer interrupt and mixes the module's four
// channels into the chosen output device between the program's own steps; here playback
// is the kit's business alone: the program only starts and stops it.

#include "platform/player_kit.h"

#include <vector>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/pc.h"

namespace {
// DOS reads at most this much in one call.
constexpr uint16_t kReadBlock = 32768;
}  // namespace

PlayerKit::~PlayerKit() {
  Stop();
}

void PlayerKit::Init() {
  present_.fill(false);
  present_[Player::kDevicePcSpeaker] = true;
  present_[Player::kDeviceSilent] = true;
  initialised_ = true;
}

void PlayerKit::SetVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4) {
  volumes_ = {channel1, channel2, channel3, channel4};
}

void PlayerKit::Play(uint16_t& status,
                     uint16_t device,
                     uint16_t rate_hz,
                     uint8_t effect_option,
                     uint8_t song_end_mode,
                     const ShortString& file_name) {
  (void)rate_hz;
  (void)effect_option;
  (void)song_end_mode;
  if (playing_) {
    status = Player::kStatusAlreadyPlaying;
    return;
  }
  uint16_t chosen = device & 0x0F;
  while (!present_[chosen] && chosen != Player::kDeviceSilent) {
    chosen = (chosen + 1) & 0x0F;
  }

  uint16_t handle = 0;
  if (files_.Open(file_name, handle) != DosError::kNone) {
    status = Player::kStatusFileError;
    return;
  }
  int32_t size = 0;
  if (files_.FileSize(handle, size) != DosError::kNone || size < 0) {
    files_.Close(handle);
    status = Player::kStatusFileError;
    return;
  }
  const uint32_t bytes = static_cast<uint32_t>(size);
  if (!memory_.Take(bytes)) {
    files_.Close(handle);
    status = Player::kStatusNoMemory;
    return;
  }
  std::vector<uint8_t> module(bytes);
  uint32_t done = 0;
  bool read_ok = true;
  while (done < bytes) {
    const uint16_t count =
        static_cast<uint16_t>(bytes - done < kReadBlock ? bytes - done : kReadBlock);
    uint16_t got = 0;
    if (files_.Read(handle, module.data() + done, count, got) != DosError::kNone || got == 0) {
      read_ok = false;
      break;
    }
    done += got;
  }
  const bool closed = files_.Close(handle) == DosError::kNone;
  if (!read_ok || !closed) {
    memory_.Give(bytes);
    status = Player::kStatusFileError;
    return;
  }
  device_ = chosen;
  module_bytes_ = bytes;
  playing_ = true;
  status = Player::kStatusPlaying;
}

void PlayerKit::Stop() {
  if (!playing_) {
    return;
  }
  memory_.Give(module_bytes_);
  module_bytes_ = 0;
  playing_ = false;
}
