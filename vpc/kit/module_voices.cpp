// The notes come from the project's replayer itself, tick by tick, without mixing: a note
// starts where the replayer starts a sample (which also covers note delays and retriggers),
// and its pitch is the sample's own cycle, found by autocorrelation, at the note's period.

#include "vpc/kit/module_voices.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "replayer/mod_mixer.h"
#include "replayer/replayer_parts.h"

namespace {

constexpr uint16_t kRateHz = 11000;  // the show's rate: ticks of a whole number of samples
constexpr uint64_t kMaxSongMs = 20 * 60 * 1000;
constexpr double kLowestNoteHz = 65.406;
constexpr int kMinPitches = 4;  // a tune, not a drum kit
constexpr double kMinCorrelation = 0.6;
// The part of a sample its pitch is found in, and the longest cycle looked for (a tone of
// 16 Hz at the tracker's lowest note): enough for any tune, and a door starts in a few ms.
constexpr uint32_t kPitchWindowBytes = 1024;
constexpr uint32_t kLongestCycleBytes = 256;
// A sample with no cycle of its own sounds as the trackers took it: period 428 at C-2,
// taken as middle C.
constexpr double kUnpitchedCycleBytes = 3546895.0 / 428 / 261.626;

// Bytes of one cycle of the sample's tone, from the part that sounds longest: its loop, or
// its middle.
double CycleBytes(const uint8_t* module, const modmix::Instrument& in) {
  uint32_t from = in.loop_length > 0 ? in.loop_start : in.length / 4;
  uint32_t size = in.loop_length > 0 ? in.loop_length : in.length / 2;
  size = std::min<uint32_t>(size, kPitchWindowBytes);
  if (size < 64) {
    return kUnpitchedCycleBytes;
  }
  const auto* data = reinterpret_cast<const int8_t*>(module + in.start + from);
  double energy = 0;
  for (uint32_t i = 0; i < size; ++i) {
    energy += data[i] * data[i];
  }
  if (energy == 0) {
    return kUnpitchedCycleBytes;
  }
  // Correlations are compared squared: the server build links no maths library.
  double best = 0;
  uint32_t best_lag = 0;
  for (uint32_t lag = 8; lag < size / 2 && lag <= kLongestCycleBytes; ++lag) {
    double sum = 0;
    double a = 0;
    double b = 0;
    for (uint32_t i = 0; i + lag < size; ++i) {
      sum += data[i] * data[i + lag];
      a += data[i] * data[i];
      b += data[i + lag] * data[i + lag];
    }
    const double squared = sum > 0 && a > 0 && b > 0 ? sum * sum / (a * b) : 0;
    // The first lag near the best: the fundamental, not a multiple of it.
    if (squared > best * 1.04 + 0.0004) {
      best = squared;
      best_lag = lag;
    }
  }
  return best >= kMinCorrelation * kMinCorrelation ? best_lag : kUnpitchedCycleBytes;
}

// The nearest semitone, by steps of the twelfth root of two (no maths library).
int Pitch(uint16_t quarter_period, double cycle_bytes) {
  constexpr double kSemitone = 1.0594630943592953;
  constexpr double kHalfSemitone = 1.0293022366434921;
  if (quarter_period == 0) {
    return -1;
  }
  const double hz = module_format::kPaulaClockHz * 4 / quarter_period / cycle_bytes;
  int pitch = 0;
  double upper = kLowestNoteHz * kHalfSemitone;  // between this pitch and the next
  double lower = kLowestNoteHz / kHalfSemitone;
  while (hz >= upper && pitch < 200) {
    ++pitch;
    upper *= kSemitone;
  }
  while (hz < lower && pitch > -200) {
    --pitch;
    lower /= kSemitone;
  }
  return pitch;
}

}  // namespace

std::optional<Voice> LeadVoice(const std::vector<uint8_t>& module) {
  auto song = std::make_unique<modmix::Song>();
  if (module.size() > UINT32_MAX ||
      !modmix::Start(*song, module.data(), static_cast<uint32_t>(module.size()), kRateHz, 0, 0)) {
    return std::nullopt;
  }
  std::array<double, module_format::kInstrumentRecords> cycles{};
  for (int i = 0; i < module_format::kInstrumentRecords; ++i) {
    cycles[i] = CycleBytes(module.data(), song->instruments[i]);
  }
  std::array<std::vector<VoiceNote>, module_format::kChannels> channels;
  const uint32_t row_samples = song->speed * (kRateHz * 5u / (song->tempo * 2u));
  uint64_t samples = 0;  // the song's time at the tick being worked out
  // Start has worked out the first tick; each later one is looked at as it is worked out.
  bool first = true;
  while (song->ended == 0 && samples * 1000 / kRateHz < kMaxSongMs) {
    if (!first) {
      for (modmix::Channel& ch : song->channels) {
        ch.fraction = 1;  // a sample started on this tick sets it to 0
      }
      modmix::ProcessTick(*song);
    }
    const auto now_ms = static_cast<uint32_t>(samples * 1000 / kRateHz);
    for (int c = 0; c < module_format::kChannels; ++c) {
      const modmix::Channel& ch = song->channels[c];
      const bool started = first ? ch.data != nullptr : ch.fraction == 0 && ch.data != nullptr;
      if (!started || ch.playing == 0) {
        continue;
      }
      const int pitch = Pitch(ch.period, cycles[ch.playing - 1]);
      if (pitch < 0) {
        continue;
      }
      // A sample that does not loop sounds until its end, at most.
      const modmix::Instrument& in = song->instruments[ch.playing - 1];
      const double bytes_per_ms = module_format::kPaulaClockHz * 4 / ch.period / 1000;
      const uint32_t sounds_ms =
          in.loop_length > 0 ? UINT32_MAX : static_cast<uint32_t>(in.length / bytes_per_ms);
      channels[c].push_back({now_ms, sounds_ms, pitch});
    }
    first = false;
    samples += song->tick_samples_left;
    modmix::EndTick(*song);
  }
  const auto song_ms = static_cast<uint32_t>(samples * 1000 / kRateHz);

  std::optional<Voice> lead;
  double lead_height = -1;
  for (int c = 0; c < module_format::kChannels; ++c) {
    std::vector<VoiceNote>& notes = channels[c];
    std::set<int> pitches;
    double sum = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const uint32_t next = i + 1 < notes.size() ? notes[i + 1].start_ms : song_ms;
      notes[i].length_ms = std::min(notes[i].length_ms, next - notes[i].start_ms);
      pitches.insert(notes[i].pitch);
      sum += notes[i].pitch;
    }
    if (static_cast<int>(pitches.size()) < kMinPitches) {
      continue;
    }
    const double height = sum / static_cast<double>(notes.size());
    if (height > lead_height) {
      lead_height = height;
      lead = Voice{.channel = c,
                   .notes = std::move(notes),
                   .song_ms = song_ms,
                   .row_ms = static_cast<uint32_t>(row_samples * 1000u / kRateHz)};
    }
  }
  return lead;
}
