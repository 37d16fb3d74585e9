#pragma once

// The host's sound output through SDL2: the player kit's 8-bit unsigned mono samples are
// queued on the default playback device, which SDL converts to whatever the sound server
// takes. Where there is no sound (no server, no card, a CI machine) Open fails and nothing
// is printed, so the show runs on silently. SDL is told to keep its hands off the process's
// signals and to log nothing.

#include <cstddef>
#include <cstdint>

#include "vpc/kit/audio_output.h"

class SdlAudioOutput final : public AudioOutput {
 public:
  SdlAudioOutput() = default;
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;
  ~SdlAudioOutput() override;

  bool Open(uint32_t rate_hz) override;
  void Write(const uint8_t* samples, std::size_t count) override;
  void Close() override;

  // For a host that goes on to end the process: the destructor closes the device but leaves
  // SDL's audio running for the exit to take down. Shutting it down joins SDL's device
  // watcher, which sleeps in 100 ms steps: up to a tenth of a second after the show's last
  // byte, for nothing.
  void LeaveRunningForExit() { leave_running_ = true; }

 private:
  bool leave_running_ = false;
  bool subsystem_started_ = false;
  bool subsystem_failed_ = false;  // tried once; SDL would only fail again
  uint32_t device_ = 0;            // SDL_AudioDeviceID, 0 when closed
};
