#pragma once

// The host's sound output on Windows through waveOut, the audio API every Windows has
// without a library of its own: the player kit's 8-bit unsigned mono samples go to the
// default playback device as they are (8-bit PCM is waveOut's own format). Where there is
// no device Open fails, nothing is printed, and the show runs on silently.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vpc/kit/audio_output.h"

class WaveOutAudioOutput final : public AudioOutput {
 public:
  WaveOutAudioOutput();
  WaveOutAudioOutput(const WaveOutAudioOutput&) = delete;
  WaveOutAudioOutput& operator=(const WaveOutAudioOutput&) = delete;
  ~WaveOutAudioOutput() override;

  bool Open(uint32_t rate_hz) override;
  void Write(const uint8_t* samples, std::size_t count) override;
  void Close() override;

 private:
  struct Device;  // the waveOut handle and its queued blocks
  std::unique_ptr<Device> device_;
};
