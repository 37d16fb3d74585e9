#pragma once

// Turns a module into one output device's stream of samples: the replayer (libopenmpt,
// without interpolation between sample points, by the rules of the tracker the format
// comes from) mixes the four channels to mono, and the device makes its bytes of them.
// The stream depends only on the module, the settings and the number of samples taken,
// never on how they are taken in pieces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vpc/kit/pc_speaker.h"

struct ModuleSettings {
  uint16_t device = 15;  // after substitution: 0 speaker, 7 Sound Blaster, else silent
  uint32_t rate_hz = 11000;
  uint8_t effect_option = 0;  // 1: volume slides left out
  uint8_t song_end_mode = 4;  // 4: on from position 0 for ever; 1: end of pattern; else end
};

namespace SongEndMode {
constexpr uint8_t kEndOfPattern = 1;
constexpr uint8_t kForwardJumpsOnly = 2;
constexpr uint8_t kLoopFromStart = 4;
}  // namespace SongEndMode

class ModuleRenderer {
 public:
  // Sample rates the replayer takes; others are brought into this range.
  static constexpr uint32_t kMinRateHz = 4000;
  static constexpr uint32_t kMaxRateHz = 48000;
  static constexpr uint8_t kSilence = 128;

  // Patches `module` as the settings ask and loads it; nullptr when the replayer does not
  // take it as a module.
  static std::unique_ptr<ModuleRenderer> Load(std::vector<uint8_t> module,
                                              const ModuleSettings& settings);
  ~ModuleRenderer();
  ModuleRenderer(const ModuleRenderer&) = delete;
  ModuleRenderer& operator=(const ModuleRenderer&) = delete;

  uint32_t RateHz() const { return rate_hz_; }
  // 0 (silent) to 255 (full) for each channel, channel 1 first.
  void SetVolumes(const std::array<uint8_t, 4>& volumes);
  // The next `count` samples; silence once the song has ended.
  void Render(uint8_t* out, std::size_t count);
  bool Ended() const { return ended_; }
  // The song position being played (for tests that follow the song).
  int Position() const;
  int Row() const;

 private:
  struct Replayer;
  ModuleRenderer(std::unique_ptr<Replayer> replayer, const ModuleSettings& settings);

  std::unique_ptr<Replayer> replayer_;
  uint16_t device_ = 15;
  uint32_t rate_hz_ = 11000;
  bool ended_ = false;
  PcSpeaker speaker_;
  std::vector<float> mix_;
};
