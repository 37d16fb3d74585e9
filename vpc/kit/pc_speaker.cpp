#include "vpc/kit/pc_speaker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// The cone's resonance, and how sharp it is: a small speaker in a metal case.
constexpr double kResonanceHz = 3500.0;
constexpr double kResonanceQ = 1.2;
// Keeps the resonance below the output's highest frequency at low rates.
constexpr double kHighestFraction = 0.4;
}  // namespace

PcSpeaker::PcSpeaker(uint32_t rate_hz) {
  const uint32_t rate = std::max<uint32_t>(rate_hz, 1);
  levels_ = static_cast<int>(std::clamp<uint32_t>(kTimerHz / rate, 2, 256));
  const double f0 = std::min(kResonanceHz, kHighestFraction * rate);
  const double w0 = 2.0 * std::numbers::pi * f0 / rate;
  const double alpha = std::sin(w0) / (2.0 * kResonanceQ);
  const double a0 = 1.0 + alpha;
  b0_ = (1.0 - std::cos(w0)) / 2.0 / a0;
  b1_ = (1.0 - std::cos(w0)) / a0;
  b2_ = b0_;
  a1_ = -2.0 * std::cos(w0) / a0;
  a2_ = (1.0 - alpha) / a0;
  // At rest: the output of a long run of middle samples.
  const double rest = PulseWidth(128) * 256.0 / levels_;
  x1_ = x2_ = y1_ = y2_ = rest;
}

uint8_t PcSpeaker::Play(uint8_t sample) {
  const double x = PulseWidth(sample) * 256.0 / levels_;
  const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
  x2_ = x1_;
  x1_ = x;
  y2_ = y1_;
  y1_ = y;
  return static_cast<uint8_t>(std::clamp(std::lround(y), 0L, 255L));
}
