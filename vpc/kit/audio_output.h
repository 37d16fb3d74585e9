#pragma once

// The host's sound output, as the player kit's devices use it: 8-bit unsigned mono samples
// (128 is silence) at the rate the output was opened with. A host that can sound gives the
// machine's kit one (PlayerKit::SetAudioOutput); the virtual PC itself never opens a real
// sound device.
//
// Open and Close come from the program's thread, never while the kit's thread runs; Write
// comes from the kit's thread (or the program's, once that thread has ended) between them.
// None of them prints anything.

#include <cstddef>
#include <cstdint>

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Starts the output at `rate_hz`; false, and nothing open, when the host has no sound.
  virtual bool Open(uint32_t rate_hz) = 0;
  // Queues samples to be played after those already queued.
  virtual void Write(const uint8_t* samples, std::size_t count) = 0;
  // Stops at once; what was queued and not yet played is dropped.
  virtual void Close() = 0;
  // How far ahead of the machine's clock the output wants its samples: enough that it never
  // runs dry between two of the kit's top-ups (a sound server beside the program), or
  // between two deliveries across a network (a caller's terminal).
  virtual uint64_t LeadUs() const { return 100'000; }
};
