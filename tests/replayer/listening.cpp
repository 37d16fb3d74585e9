/*
 * Renders one module through two players and measures how closely the results agree. PlayKit and
 * PlayMixer each fill a Heard with the samples, the sample where each new row begins and the
 * sample where the end was noticed. Compare then takes two such sample streams, sums over the
 * whole length first and afterwards goes through short windows for loudness and pitch. Samples are
 * unsigned with silence at 128, which is subtracted before anything is measured.
 */
#include "tests/replayer/listening.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "vpc/kit/module_renderer.h"

namespace listening {
namespace {

// The window is a count of samples, so it gets shorter at higher rates: at 44100 Hz it spans about
// 2.5 ms.
constexpr uint32_t kLevelWindow = 110;  // 10 ms at 11 kHz
constexpr uint32_t kSpectrumWindow = 1024;

// Adds an entry when the place differs from the last one noted, so the stored sample is the first
// of its row. A row that directly repeats itself leaves no second entry.
void NoteRow(Heard& heard, uint32_t sample, int position, int row) {
  if (heard.rows.empty() || heard.rows.back().position != position ||
      heard.rows.back().row != row) {
    heard.rows.push_back({.sample = sample, .position = position, .row = row});
  }
}

// Root mean square around 128. The caller keeps from + count within the vector and count above
// zero.
double Level(const std::vector<uint8_t>& samples, uint32_t from, uint32_t count) {
  double sum = 0;
  for (uint32_t i = from; i < from + count; ++i) {
    const double value = samples[i] - 128.0;
    sum += value * value;
  }
  return std::sqrt(sum / count);
}

// The bin of the strongest frequency of a Hann-windowed stretch, by a radix-2 FFT; -1 for
// a stretch too quiet to have one.
int StrongestBin(const std::vector<uint8_t>& samples, uint32_t from) {
  if (Level(samples, from, kSpectrumWindow) < 1.0) {
    return -1;
  }
  std::vector<std::complex<double>> x(kSpectrumWindow);
  for (uint32_t i = 0; i < kSpectrumWindow; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kSpectrumWindow);
    x[i] = (samples[from + i] - 128.0) * hann;
  }
  // Puts the input into bit-reversed order, which lets the passes below work in place. j counts
  // with its bits mirrored: i = 1, 2, 3 give j = 512, 256, 768. Swapping when i < j exchanges a
  // pair once instead of twice.
  for (uint32_t i = 1, j = 0; i < kSpectrumWindow; ++i) {
    uint32_t bit = kSpectrumWindow >> 1;
    for (; (j & bit) != 0; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    if (i < j) {
      std::swap(x[i], x[j]);
    }
  }
  // Ten passes, from length 2 to 1024; each joins neighbouring transforms of half the length.
  for (uint32_t length = 2; length <= kSpectrumWindow; length <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi / length);
    for (uint32_t start = 0; start < kSpectrumWindow; start += length) {
      std::complex<double> w = 1;
      for (uint32_t k = 0; k < length / 2; ++k) {
        const std::complex<double> a = x[start + k];
        const std::complex<double> b = x[start + k + length / 2] * w;
        x[start + k] = a + b;
        x[start + k + length / 2] = a - b;
        w *= turn;
      }
    }
  }
  // Bin 0, the constant offset, is left out. The lowest answer is therefore 1, two away from the
  // -1 of a quiet stretch, so Compare's tolerance of one bin cannot match sound with quiet.
  int best = 1;
  for (uint32_t bin = 1; bin < kSpectrumWindow / 2; ++bin) {
    if (std::abs(x[bin]) > std::abs(x[best])) {
      best = static_cast<int>(bin);
    }
  }
  return best;
}

}  // namespace

Heard PlayKit(const std::vector<uint8_t>& module, const Settings& settings, uint32_t count) {
  Heard heard;
  const ModuleSettings kit{.device = 7,
                           .rate_hz = settings.rate_hz,
                           .effect_option = settings.effect_option,
                           .song_end_mode = settings.song_end_mode};
  std::unique_ptr<ModuleRenderer> renderer = ModuleRenderer::Load(module, kit);
  // A refused module gives an empty Heard. Compare answers empty input with zeros, so two refusals
  // do not pass for agreement.
  if (renderer == nullptr) {
    return heard;
  }
  renderer->SetVolumes(settings.volumes);
  heard.samples.resize(count);
  heard.ended_at = count;
  // One sample per call ties a row change or the end to an exact sample.
  for (uint32_t i = 0; i < count; ++i) {
    renderer->Render(&heard.samples[i], 1);
    // The replayer reports the row of the tick it has just played from.
    if (renderer->Ended()) {
      heard.ended_at = std::min(heard.ended_at, i);
    } else {
      NoteRow(heard, i, renderer->Position(), renderer->Row());
    }
  }
  return heard;
}

Heard PlayMixer(const std::vector<uint8_t>& module,
                const Settings& settings,
                uint32_t count,
                uint32_t piece) {
  Heard heard;
  auto song = std::make_unique<modmix::Song>();
  if (!modmix::Start(*song, module.data(), static_cast<uint32_t>(module.size()), settings.rate_hz,
                     settings.effect_option, settings.song_end_mode)) {
    return heard;
  }
  const auto& v = settings.volumes;
  modmix::SetVolumes(*song, v[0], v[1], v[2], v[3]);
  heard.samples.resize(count);
  heard.ended_at = count;
  // piece must be above zero, or the loop would not advance, and must fit the 16-bit count Mix
  // takes.
  for (uint32_t i = 0; i < count; i += piece) {
    const uint32_t n = std::min(piece, count - i);
    // The mixer has already worked out the tick it is about to play.
    if (modmix::Ended(*song)) {
      // Known to the start of a piece: with pieces of 1000 samples this is a multiple of 1000.
      heard.ended_at = std::min(heard.ended_at, i);
    } else if (n == 1) {
      NoteRow(heard, i, song->position, song->row);
    }
    modmix::Mix(*song, &heard.samples[i], static_cast<uint16_t>(n));
  }
  return heard;
}

Comparison Compare(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual) {
  Comparison c;
  const uint32_t n = static_cast<uint32_t>(std::min(expected.size(), actual.size()));
  if (n == 0 || expected.size() != actual.size()) {
    return c;
  }
  double xy = 0, xx = 0, yy = 0, dd = 0;
  uint32_t same = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const double x = expected[i] - 128.0;
    const double y = actual[i] - 128.0;
    xy += x * y;
    xx += x * x;
    yy += y * y;
    dd += (x - y) * (x - y);
    same += expected[i] == actual[i] ? 1 : 0;
  }
  // Two silent signals would divide 0 by 0; they agree, so they count as fully correlated.
  c.correlation = xx == 0 && yy == 0 ? 1.0 : xy / std::sqrt(xx * yy);
  c.rms_difference = std::sqrt(dd / n);
  c.identical = static_cast<double>(same) / n;
  // A tail shorter than a window is left out here, though the sums above include it.
  for (uint32_t from = 0; from + kLevelWindow <= n; from += kLevelWindow) {
    const double difference =
        std::abs(Level(expected, from, kLevelWindow) - Level(actual, from, kLevelWindow));
    if (difference > c.worst_level) {
      c.worst_level = difference;
      c.worst_level_at = from;
    }
  }
  uint32_t windows = 0, matching = 0;
  for (uint32_t from = 0; from + kSpectrumWindow <= n; from += kSpectrumWindow) {
    ++windows;
    // Neighbouring bins count as the same pitch; at 11000 Hz a bin is about 10.7 Hz wide.
    matching += std::abs(StrongestBin(expected, from) - StrongestBin(actual, from)) <= 1 ? 1 : 0;
  }
  c.peaks_matching = windows == 0 ? 1.0 : static_cast<double>(matching) / windows;
  return c;
}

std::string Comparison::Describe() const {
  char text[200];
  std::snprintf(text, sizeof text,
                "correlation %.5f, RMS difference %.3f, identical %.2f%%, worst level "
                "difference %.3f (at sample %u), strongest frequency the same in %.1f%% of "
                "windows",
                correlation, rms_difference, identical * 100, worst_level, worst_level_at,
                peaks_matching * 100);
  return text;
}

}  // namespace listening
