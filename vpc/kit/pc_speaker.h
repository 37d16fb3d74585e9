#pragma once

// The PC speaker as module players drive it. The speaker is a cone on one bit: on or off.
// To play a sample the player runs the 1.193182 MHz timer once per output sample and holds
// the speaker on for part of each period, so the pulse width carries the sample. At a
// sample rate r there are only 1193182 / r widths (about 108 at 11 kHz), which is the
// coarse, hissing sound of the era. The cone does not follow the pulses: it averages them,
// with a resonance of its own, modelled here by a second-order low-pass.

#include <cstdint>

class PcSpeaker {
 public:
  static constexpr uint32_t kTimerHz = 1193182;

  explicit PcSpeaker(uint32_t rate_hz);

  int Levels() const { return levels_; }
  // Timer counts the speaker is on, out of Levels(), for an 8-bit unsigned sample.
  int PulseWidth(uint8_t sample) const { return sample * levels_ / 256; }
  // What the speaker sounds for the next sample, as an 8-bit unsigned level.
  uint8_t Play(uint8_t sample);

 private:
  int levels_ = 1;
  // Low-pass coefficients and state (direct form I), at rest on the middle level.
  double b0_ = 1.0;
  double b1_ = 0.0;
  double b2_ = 0.0;
  double a1_ = 0.0;
  double a2_ = 0.0;
  double x1_ = 0.0;
  double x2_ = 0.0;
  double y1_ = 0.0;
  double y2_ = 0.0;
};
