#include "tools/music/samples.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>

namespace music {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

constexpr double RateHz(int note_index) {
  return module_format::PlaybackRateHz(module_format::kPeriods[static_cast<size_t>(note_index)]);
}

// The rates at which the notes that play each sample read it. The tonal samples' cycles
// are 64, 32 or 16 bytes at C-1 or C-2, so that every C in the table sounds a C.
constexpr double kRateC1Hz = RateHz(module_format::NoteIndex(1, 0));
constexpr double kRateC2Hz = RateHz(module_format::NoteIndex(2, 0));
constexpr double kKickRateHz = RateHz(kKickNote);
constexpr double kSnareRateHz = RateHz(kSnareNote);
constexpr double kHatRateHz = RateHz(kHatNote);

// The silent first word that a sample without a loop repeats once it has run out.
constexpr int kSilentLead = 2;

// Fixed-seed noise, so that every build writes the same module.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

class OnePoleLowpass {
 public:
  OnePoleLowpass(double cutoff_hz, double rate_hz)
      : gain_(1.0 - std::exp(-kTwoPi * cutoff_hz / rate_hz)) {}
  double Step(double x) {
    level_ += gain_ * (x - level_);
    return level_;
  }

 private:
  double gain_;
  double level_ = 0.0;
};

class OnePoleHighpass {
 public:
  OnePoleHighpass(double cutoff_hz, double rate_hz) : lowpass_(cutoff_hz, rate_hz) {}
  double Step(double x) { return x - lowpass_.Step(x); }

 private:
  OnePoleLowpass lowpass_;
};

using Signal = std::vector<double>;

// Seconds since the sound began at byte i (after the silent lead).
double Seconds(size_t i, double rate_hz) {
  return static_cast<double>(i) / rate_hz;
}

// A raised-cosine fade over the last `fraction` of the signal, ending at exactly zero.
void FadeTail(Signal& signal, double fraction) {
  const size_t length = signal.size();
  const size_t fade = std::max<size_t>(1, static_cast<size_t>(fraction * length));
  for (size_t i = 0; i < fade; ++i) {
    const double x = static_cast<double>(i + 1) / static_cast<double>(fade);
    signal[length - fade + i] *= 0.5 + 0.5 * std::cos(std::numbers::pi * x);
  }
}

// A linear rise over the first `samples`, so that no note starts with a step.
void FadeIn(Signal& signal, size_t samples) {
  for (size_t i = 0; i < samples && i < signal.size(); ++i) {
    signal[i] *= static_cast<double>(i) / static_cast<double>(samples);
  }
}

double SoftClip(double x, double drive) {
  return std::tanh(drive * x) / std::tanh(drive);
}

// Scales the signal so that its largest magnitude is `peak` of full scale and writes it
// behind the silent lead word.
Sample ToSample(const Signal& signal, double peak) {
  double largest = 0.0;
  for (const double x : signal) {
    largest = std::max(largest, std::abs(x));
  }
  const double scale = largest > 0.0 ? peak * 127.0 / largest : 0.0;
  Sample sample(kSilentLead, 0);
  for (const double x : signal) {
    sample.push_back(static_cast<int8_t>(std::clamp(std::lround(x * scale), -127L, 127L)));
  }
  return sample;
}

size_t Sounding(int bytes) {
  return static_cast<size_t>(bytes - kSilentLead);
}

// Sums harmonics of a waveform whose cycle is `cycle_bytes` at the sample's own rate, each
// with an amplitude that may change over time: amplitude(k, seconds) for harmonic k.
// `detune` stretches the whole waveform's pitch; `phase` gives each harmonic a start.
void AddHarmonics(Signal& signal,
                  double rate_hz,
                  double cycle_bytes,
                  double detune,
                  int harmonics,
                  const std::function<double(int, double)>& amplitude,
                  const std::function<double(int)>& phase) {
  const double step = kTwoPi * detune / cycle_bytes;
  for (int k = 1; k <= harmonics; ++k) {
    const double start = phase(k);
    for (size_t i = 0; i < signal.size(); ++i) {
      const double seconds = Seconds(i, rate_hz);
      signal[i] += amplitude(k, seconds) * std::sin(start + step * k * static_cast<double>(i));
    }
  }
}

// The most harmonics of a waveform that stay below the rate's limit, with a margin.
int HarmonicsBelowLimit(double rate_hz, double cycle_bytes, double detune) {
  const double fundamental_hz = rate_hz / cycle_bytes * detune;
  return static_cast<int>(0.45 * rate_hz / fundamental_hz);
}

double Zero(int) {
  return 0.0;
}

// A sine whose pitch falls fast from a thump to a low body.
Signal KickBody(size_t length, double rate_hz) {
  Signal signal(length, 0.0);
  Noise noise(0x6B69636Bu);
  OnePoleLowpass click_filter(2500.0, rate_hz);
  double phase = 0.0;
  for (size_t i = 0; i < length; ++i) {
    const double t = Seconds(i, rate_hz);
    const double pitch_hz = 50.0 + 130.0 * std::exp(-t / 0.03);
    phase += kTwoPi * pitch_hz / rate_hz;
    const double body = std::sin(phase) * std::exp(-t / 0.18);
    const double click = click_filter.Step(noise.Next()) * std::exp(-t / 0.003);
    signal[i] = body + 0.6 * click;
  }
  for (double& x : signal) {
    x = SoftClip(x, 1.8);
  }
  return signal;
}

}  // namespace

Sample Kick(int bytes) {
  Signal signal = KickBody(Sounding(bytes), kKickRateHz);
  FadeIn(signal, 3);
  FadeTail(signal, 0.12);
  return ToSample(signal, 0.99);
}

Sample Snare(int bytes) {
  const double rate_hz = kSnareRateHz;
  Signal signal(Sounding(bytes), 0.0);
  Noise noise(0x736E6172u);
  OnePoleHighpass low_cut(900.0, rate_hz);
  OnePoleLowpass high_cut(6500.0, rate_hz);
  double phase1 = 0.0;
  double phase2 = 0.0;
  for (size_t i = 0; i < signal.size(); ++i) {
    const double t = Seconds(i, rate_hz);
    phase1 += kTwoPi * (180.0 + 40.0 * std::exp(-t / 0.01)) / rate_hz;
    phase2 += kTwoPi * 330.0 / rate_hz;
    const double tone = 0.65 * std::sin(phase1) * std::exp(-t / 0.045) +
                        0.3 * std::sin(phase2) * std::exp(-t / 0.025);
    const double rattle = high_cut.Step(low_cut.Step(noise.Next())) * std::exp(-t / 0.06);
    signal[i] = tone + 1.5 * rattle;
  }
  for (double& x : signal) {
    x = SoftClip(x, 1.5);
  }
  FadeIn(signal, 3);
  FadeTail(signal, 0.2);
  return ToSample(signal, 0.99);
}

namespace {

// Noise and a cluster of detuned square waves, high-passed: the ring of a struck cymbal.
Signal Metal(size_t length, double rate_hz, double decay_s, uint32_t seed) {
  constexpr double kRatios[] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
  constexpr double kBaseHz = 205.3;
  Signal signal(length, 0.0);
  Noise noise(seed);
  OnePoleHighpass cut1(6000.0, rate_hz);
  OnePoleHighpass cut2(5000.0, rate_hz);
  for (size_t i = 0; i < length; ++i) {
    const double t = Seconds(i, rate_hz);
    double squares = 0.0;
    for (const double ratio : kRatios) {
      squares += std::sin(kTwoPi * kBaseHz * ratio * t) >= 0.0 ? 1.0 : -1.0;
    }
    const double raw = 0.6 * noise.Next() + 0.12 * squares;
    signal[i] = cut2.Step(cut1.Step(raw)) * std::exp(-t / decay_s);
  }
  return signal;
}

}  // namespace

Sample ClosedHat(int bytes) {
  Signal signal = Metal(Sounding(bytes), kHatRateHz, 0.014, 0x68617431u);
  FadeIn(signal, 2);
  FadeTail(signal, 0.15);
  return ToSample(signal, 0.99);
}

Sample OpenHat(int bytes) {
  Signal signal = Metal(Sounding(bytes), kHatRateHz, 0.05, 0x68617432u);
  FadeIn(signal, 2);
  FadeTail(signal, 0.35);
  return ToSample(signal, 0.99);
}

Sample Bass(int bytes) {
  // A sawtooth through a resonant low-pass filter whose cutoff falls after the attack.
  constexpr double kCycleBytes = 64.0;
  const double rate_hz = kRateC1Hz;
  const double fundamental_hz = rate_hz / kCycleBytes;
  Signal signal(Sounding(bytes), 0.0);
  const auto amplitude = [&](int k, double t) {
    const double cutoff_hz = 170.0 + 1300.0 * std::exp(-t / 0.07);
    const double f = k * fundamental_hz;
    const double ratio = f / cutoff_hz;
    const double resonance = 0.9 * std::exp(-std::pow((f - cutoff_hz) / (0.3 * cutoff_hz), 2));
    const double level = 0.45 + 0.55 * std::exp(-t / 0.12);
    // The fundamental doubled, as a sub-oscillator would, for weight under the kick.
    const double sub = k == 1 ? 0.7 : 0.0;
    return level *
           ((1.0 / k) * (1.0 / std::sqrt(1.0 + ratio * ratio * ratio * ratio) + resonance) + sub);
  };
  AddHarmonics(signal, rate_hz, kCycleBytes, 1.0, HarmonicsBelowLimit(rate_hz, kCycleBytes, 1.0),
               amplitude, Zero);
  FadeIn(signal, 8);
  FadeTail(signal, 0.4);
  return ToSample(signal, 0.99);
}

Sample Pad(int bytes) {
  // Three detuned sawtooths, an octave above and a sine below, with a soft attack and a
  // slow fall, so that a chord swells and then settles.
  constexpr double kCycleBytes = 32.0;
  const double rate_hz = kRateC1Hz;
  const double fundamental_hz = rate_hz / kCycleBytes;
  Signal signal(Sounding(bytes), 0.0);
  Noise phases(0x70616421u);
  struct Voice {
    double detune;
    double level;
  };
  constexpr Voice kVoices[] = {{1.0, 1.0}, {1.0047, 0.8}, {0.9958, 0.8}, {2.0021, 0.25}};
  for (const Voice& voice : kVoices) {
    const auto amplitude = [&](int k, double) {
      const double ratio = k * fundamental_hz * voice.detune / 1300.0;
      return voice.level / k / std::sqrt(1.0 + ratio * ratio);
    };
    const auto phase = [&](int) { return kTwoPi * phases.Next(); };
    AddHarmonics(signal, rate_hz, kCycleBytes, voice.detune,
                 HarmonicsBelowLimit(rate_hz, kCycleBytes, voice.detune), amplitude, phase);
  }
  AddHarmonics(
      signal, rate_hz, kCycleBytes, 0.5, 1, [](int, double) { return 0.35; }, Zero);
  for (size_t i = 0; i < signal.size(); ++i) {
    const double t = Seconds(i, rate_hz);
    signal[i] *= (1.0 - std::exp(-t / 0.02)) * (0.4 + 0.6 * std::exp(-t / 0.55));
  }
  FadeTail(signal, 0.35);
  return ToSample(signal, 0.99);
}

Sample Lead(int bytes) {
  // Two slightly detuned pulse waves (25 % duty), bright at the attack and mellowing.
  constexpr double kCycleBytes = 16.0;
  constexpr double kDuty = 0.25;
  const double rate_hz = kRateC2Hz;
  const double fundamental_hz = rate_hz / kCycleBytes;
  Signal signal(Sounding(bytes), 0.0);
  constexpr double kDetunes[] = {1.0, 1.0032};
  for (const double detune : kDetunes) {
    const auto amplitude = [&](int k, double t) {
      const double cutoff_hz = 2200.0 + 2600.0 * std::exp(-t / 0.12);
      const double ratio = k * fundamental_hz / cutoff_hz;
      const double level = 0.72 + 0.28 * std::exp(-t / 0.06);
      return level * std::sin(std::numbers::pi * k * kDuty) / k / std::sqrt(1.0 + ratio * ratio);
    };
    AddHarmonics(signal, rate_hz, kCycleBytes, detune,
                 HarmonicsBelowLimit(rate_hz, kCycleBytes, detune), amplitude, Zero);
  }
  FadeIn(signal, 20);
  FadeTail(signal, 0.45);
  return ToSample(signal, 0.99);
}

Sample Pluck(int bytes) {
  // A plucked string: every harmonic starts at once, the higher ones die away sooner.
  constexpr double kCycleBytes = 16.0;
  const double rate_hz = kRateC2Hz;
  Signal signal(Sounding(bytes), 0.0);
  const auto amplitude = [](int k, double t) {
    return std::pow(k, -0.9) * std::exp(-t * (5.0 + 7.0 * k));
  };
  AddHarmonics(signal, rate_hz, kCycleBytes, 1.0, HarmonicsBelowLimit(rate_hz, kCycleBytes, 1.0),
               amplitude, Zero);
  FadeIn(signal, 4);
  FadeTail(signal, 0.2);
  return ToSample(signal, 0.99);
}

Sample KickAndCrash(int bytes) {
  // The kick with a crash cymbal over it, for the first beat of a section: one channel
  // plays both.
  const double rate_hz = kKickRateHz;
  Signal signal = KickBody(Sounding(bytes), rate_hz);
  Noise noise(0x63726173u);
  OnePoleHighpass cut(1500.0, rate_hz);
  for (size_t i = 0; i < signal.size(); ++i) {
    const double t = Seconds(i, rate_hz);
    const double wash = cut.Step(noise.Next()) * (1.0 - std::exp(-t / 0.002)) *
                        (0.3 * std::exp(-t / 0.3) + 0.7 * std::exp(-t / 0.08));
    signal[i] = 0.8 * signal[i] + 0.9 * wash;
  }
  FadeIn(signal, 3);
  FadeTail(signal, 0.3);
  return ToSample(signal, 0.99);
}

}  // namespace music
