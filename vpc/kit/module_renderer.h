#pragma once

// Turns a module into one output device's stream of samples: a replayer mixes the four
// channels to mono, without interpolation between sample points, by the rules of the
// tracker the format comes from, and the device makes its bytes of them. The stream
// depends only on the module, the settings and the number of samples taken, never on how
// they are taken in pieces.
//
// Two replayers stand behind it: libopenmpt, loaded at run time where the build has it
// (bbsad), and the project's own, the one the DOS program mixes with (bbsad-server, a door,
// and any build where libopenmpt does not load).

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
  bool own_replayer = false;  // the project's replayer whatever the build has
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
  // The same on the project's own replayer, whatever the build has (module_renderer_mixer.cpp).
  static std::unique_ptr<ModuleRenderer> LoadOwn(std::vector<uint8_t> module,
                                                 const ModuleSettings& settings);
  virtual ~ModuleRenderer();
  ModuleRenderer(const ModuleRenderer&) = delete;
  ModuleRenderer& operator=(const ModuleRenderer&) = delete;

  uint32_t RateHz() const { return rate_hz_; }
  // 0 (silent) to 255 (full) for each channel, channel 1 first.
  virtual void SetVolumes(const std::array<uint8_t, 4>& volumes) = 0;
  // The next `count` samples; silence once the song has ended.
  void Render(uint8_t* out, std::size_t count);
  bool Ended() const { return ended_; }
  // The song position being played (for tests that follow the song).
  virtual int Position() const = 0;
  virtual int Row() const = 0;

 protected:
  explicit ModuleRenderer(const ModuleSettings& settings);
  // Mixes the next `count` samples, 8-bit unsigned at the rate, into `out`; false once the
  // song has ended, the rest of `out` then silence.
  virtual bool Mix(uint8_t* out, std::size_t count) = 0;

 private:
  uint16_t device_ = 15;
  uint32_t rate_hz_ = 11000;
  bool ended_ = false;
  PcSpeaker speaker_;
};
