#include "vpc/kit/pc_speaker.h"

#include <algorithm>
#include <numbers>

namespace {
// The cone's resonance, and how sharp it is: a small speaker in a metal case.
constexpr double kResonanceHz = 3500.0;
constexpr double kResonanceQ = 1.2;
// Keeps the resonance below the output's highest frequency at low rates.
constexpr double kHighestFraction = 0.4;

// The cosine and sine of an angle within one turn, from the series of a sixteenth of it and
// four doublings. Computed here, not by the maths library, so that the kit links none: a
// server build carries nothing but the C library. Good to about 1e-15 here, far below
// what the 8-bit output can show.
struct CosSin {
  double cos = 1.0;
  double sin = 0.0;
};
constexpr CosSin CosSinOf(double angle) {
  constexpr int kHalvings = 4;
  const double x = angle / (1 << kHalvings);
  const double x2 = x * x;
  CosSin r;
  double term_c = 1.0;
  double term_s = x;
  r.cos = 0.0;
  r.sin = 0.0;
  for (int n = 0; n < 12; ++n) {
    r.cos += term_c;
    r.sin += term_s;
    term_c *= -x2 / ((2 * n + 1) * (2 * n + 2));
    term_s *= -x2 / ((2 * n + 2) * (2 * n + 3));
  }
  for (int i = 0; i < kHalvings; ++i) {
    r = {.cos = r.cos * r.cos - r.sin * r.sin, .sin = 2.0 * r.sin * r.cos};
  }
  return r;
}
static_assert(CosSinOf(0.0).cos == 1.0 && CosSinOf(0.0).sin == 0.0);
static_assert(CosSinOf(std::numbers::pi / 2).cos < 1e-14 &&
              CosSinOf(std::numbers::pi / 2).cos > -1e-14 &&
              CosSinOf(std::numbers::pi / 2).sin > 1.0 - 1e-14);
}  // namespace

PcSpeaker::PcSpeaker(uint32_t rate_hz) {
  const uint32_t rate = std::max<uint32_t>(rate_hz, 1);
  levels_ = static_cast<int>(std::clamp<uint32_t>(kTimerHz / rate, 2, 256));
  const double f0 = std::min(kResonanceHz, kHighestFraction * rate);
  const double w0 = 2.0 * std::numbers::pi * f0 / rate;
  const CosSin turn = CosSinOf(w0);
  const double alpha = turn.sin / (2.0 * kResonanceQ);
  const double a0 = 1.0 + alpha;
  b0_ = (1.0 - turn.cos) / 2.0 / a0;
  b1_ = (1.0 - turn.cos) / a0;
  b2_ = b0_;
  a1_ = -2.0 * turn.cos / a0;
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
  // Rounded half up within the range, as the maths library's lround would round it.
  return static_cast<uint8_t>(std::clamp(y, 0.0, 255.0) + 0.5);
}
