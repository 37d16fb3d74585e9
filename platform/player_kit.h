#pragma once

// The module-player kit: plays a four-channel tracker module in the background on one of
// its numbered output devices while the program runs on. See platform/pc.h for the four
// calls the program makes.

#include <array>
#include <cstdint>

#include "platform/short_string.h"

class Clock;
class DosFiles;
class DosMemory;

class PlayerKit {
 public:
  static constexpr int kDevices = 16;

  PlayerKit(DosFiles& files, DosMemory& memory, Clock& clock)
      : files_(files), memory_(memory), clock_(clock) {}
  PlayerKit(const PlayerKit&) = delete;
  PlayerKit& operator=(const PlayerKit&) = delete;
  ~PlayerKit();

  void Init();
  void SetVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4);
  void Play(uint16_t& status,
            uint16_t device,
            uint16_t rate_hz,
            uint8_t effect_option,
            uint8_t song_end_mode,
            const ShortString& file_name);
  void Stop();

  bool Initialised() const { return initialised_; }
  bool Playing() const { return playing_; }
  // The device playing, after substitution of an absent one.
  uint16_t Device() const { return device_; }
  bool DevicePresent(uint16_t device) const { return present_[device & 0x0F]; }
  const std::array<uint8_t, 4>& Volumes() const { return volumes_; }

 private:
  DosFiles& files_;
  DosMemory& memory_;
  Clock& clock_;
  bool initialised_ = false;
  bool playing_ = false;
  uint16_t device_ = 0;
  uint32_t module_bytes_ = 0;  // taken from DOS memory while playing
  std::array<bool, kDevices> present_{};
  std::array<uint8_t, 4> volumes_{};
};
