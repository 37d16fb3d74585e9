#pragma once

// Plays a module through the DOS program's mixer and through the virtual PC's renderer
// (the kit's replayer with the kit's settings), and compares what a listener would hear:
// where each row starts, the level over short windows and the strongest frequency of each
// window.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "replayer/mod_mixer.h"

namespace listening {

struct Settings {
  uint16_t rate_hz = 11000;
  uint8_t effect_option = 0;
  uint8_t song_end_mode = 4;
  std::array<uint8_t, 4> volumes = {255, 255, 255, 255};
};

struct RowStart {
  uint32_t sample = 0;
  int position = 0;
  int row = 0;
  friend bool operator==(const RowStart&, const RowStart&) = default;
};

struct Heard {
  std::vector<uint8_t> samples;
  std::vector<RowStart> rows;
  // The sample at which the player reported the song's end; samples.size() if it did not.
  uint32_t ended_at = 0;
};

// `count` samples of the virtual PC kit's Sound Blaster output (the unsigned 8-bit mix).
Heard PlayKit(const std::vector<uint8_t>& module, const Settings& settings, uint32_t count);
// `count` samples of the mixer, taken in pieces of `piece` samples.
Heard PlayMixer(const std::vector<uint8_t>& module,
                const Settings& settings,
                uint32_t count,
                uint32_t piece = 1);

struct Comparison {
  double correlation = 0;       // of the two signals around silence
  double rms_difference = 0;    // in 8-bit steps
  double identical = 0;         // share of samples that are equal
  double worst_level = 0;       // largest difference of the 10 ms RMS levels, in 8-bit steps
  uint32_t worst_level_at = 0;  // where that window starts
  double peaks_matching = 0;    // share of 1024-sample windows with the same strongest frequency
  std::string Describe() const;
};
Comparison Compare(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual);

}  // namespace listening
