#pragma once

// A replayer and mixer for four-channel, 31-instrument tracker modules, playing them by the
// rules of the Amiga tracker the format comes from, to 8-bit unsigned mono samples.
//
// Freestanding: it runs inside the DOS program, on a 386 without an FPU, from the sound
// device's interrupt. So there is no heap, no library call, no floating point and no 64-bit
// division; the whole state is one fixed-size struct the caller owns, and the module is
// read in place through a plain pointer (it may be larger than 64 KB) and never written.
//
// Mixing is without interpolation: each output sample takes the sample point under the
// channel's position. A channel sounds sample * volume / 64 * channel volume / 255 / 4, so
// four channels at full volume just fill the 8-bit range.

#include <cstddef>
#include <cstdint>

#include "formats/module_format.h"

namespace modmix {

constexpr uint8_t kSilence = 128;
constexpr uint8_t kStartSpeed = 6;    // ticks a row
constexpr uint8_t kStartTempo = 125;  // 2.5 / tempo seconds a tick
// Rates outside this range are brought into it, as the virtual PC's kit does.
constexpr uint16_t kMinRateHz = 4000;
constexpr uint16_t kMaxRateHz = 48000;

// Effect option 1 leaves out volume slides (effect A).
constexpr uint8_t kEffectOptionNoVolumeSlide = 1;
namespace SongEndMode {
constexpr uint8_t kEndOfPattern = 1;      // stop at the end of the first pattern played
constexpr uint8_t kForwardJumpsOnly = 2;  // stop at the end; jumps backwards are ignored
constexpr uint8_t kLoopFromStart = 4;     // from position 0 again, for ever
// Any other value stops at the end of the song.
}  // namespace SongEndMode

struct Instrument {
  uint32_t start = 0;   // offset of the sample data in the module
  uint32_t length = 0;  // bytes played on the first pass: up to the loop's end if it loops
  uint32_t loop_start = 0;
  uint32_t loop_length = 0;  // 0: plays once
  uint8_t volume = 0;        // 0-64
  uint8_t finetune = 0;      // 0-15, eighths of a semitone, 8-15 below
};

struct Channel {
  // The voice being mixed.
  uint32_t position = 0;  // byte offset into the sample
  uint32_t fraction = 0;  // 32-bit fraction of a byte
  uint32_t end = 0;       // offset where the voice loops or stops
  uint32_t step = 0;      // bytes per output sample, whole part
  uint32_t step_fraction = 0;
  const int8_t* data = nullptr;  // nullptr: silent
  int32_t mix_volume = 0;        // quarter_volume * volume_scale, or on its way there
  int32_t volume_ramp = 0;       // added to mix_volume for each sample
  uint8_t trembled = 0;          // 1: the last tick had a tremolo
  uint8_t triggered = 0;         // 1: the voice started on this tick
  uint8_t glide = 0;             // 1: an instrument set the volume on this tick
  uint32_t volume_scale = 0;     // the channel volume, 8192 for full
  uint16_t quarter_volume = 0;   // 0-256
  uint16_t step_period = 0;      // the quarter period the step was worked out for
  uint8_t playing = 0;           // instrument whose data sounds, 1-31; 0 with data: a swap

  // The replayer's state of the channel.
  uint8_t instrument = 0;  // last instrument named, 1-31
  uint8_t note[4] = {};    // the row's cell
  uint16_t period = 0;     // base period, in quarters
  uint16_t output_period = 0;
  int16_t vibrato_delta = 0;  // quarter periods
  int16_t tremolo_delta = 0;  // quarter volume steps
  uint16_t porta_target = 0;
  uint8_t volume = 0;
  uint8_t output_volume = 0;
  uint8_t finetune = 0;
  uint8_t porta_speed = 0;
  uint8_t vibrato = 0;  // speed << 4 | depth
  uint8_t vibrato_position = 0;
  uint8_t tremolo = 0;
  uint8_t tremolo_position = 0;
  uint8_t wave_control = 0;  // vibrato waveform in bits 0-2, tremolo in bits 4-6
  uint8_t glissando = 0;
  uint8_t offset = 0;  // sample offset memory, 256 bytes a unit
  uint8_t loop_row = 0;
  uint8_t loop_count = 0;
};

// The small fields come first: the 386 reaches the first 128 bytes of a struct with
// shorter instructions.
struct Song {
  const uint8_t* module = nullptr;
  uint8_t song_length = 0;
  uint8_t effect_option = 0;
  uint8_t song_end_mode = 0;
  uint16_t rate_hz = 0;

  uint8_t position = 0;
  uint8_t row = 0;
  uint8_t tick = 0;
  uint8_t speed = kStartSpeed;
  uint8_t tempo = kStartTempo;
  uint8_t pattern_delay = 0;  // rows still to repeat
  uint8_t delay_pending = 0;  // set by EEx on this row, starts after it
  uint8_t break_row = 0;
  uint8_t next_position = 0;
  uint8_t repeating = 0;  // 1: the row is played again, not read
  uint8_t jump = 0;       // 1: position jump or pattern break pending
  uint8_t loop_jump = 0;  // 1: pattern loop back to break_row pending
  uint8_t ended = 0;
  uint16_t tick_samples_left = 0;
  int32_t click = 0;  // what stopped voices left behind, decaying to 0

  Channel channels[module_format::kChannels] = {};
  Instrument instruments[module_format::kInstrumentRecords] = {};
  uint8_t order[module_format::kOrderEntries] = {};
  // Rows played, for the song's end.
  uint8_t visited[module_format::kOrderEntries * module_format::kRows / 8] = {};
  int32_t mix[64] = {};
};

// Parses and starts the module; false when it is not a playable 31-instrument 4-channel
// module (signatures M.K., M!K!, FLT4, 4CHN) or is cut short against its own header's
// lengths. Channel volumes start at 255.
bool Start(Song& song,
           const uint8_t* module,
           uint32_t length,
           uint16_t rate_hz,
           uint8_t effect_option,
           uint8_t song_end_mode);
// 0 (silent) to 255 (full), channel 1 first.
void SetVolumes(Song& song, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4);
// Mixes `count` 8-bit unsigned mono samples into `out`; silence once the song has ended.
void Mix(Song& song, uint8_t* out, uint16_t count);
bool Ended(const Song& song);
// The song position being played (for tests that follow the song).
inline uint8_t Position(const Song& song) {
  return song.position;
}

}  // namespace modmix
