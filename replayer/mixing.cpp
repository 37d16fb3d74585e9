// The mixing: each channel's sample stepped through at its period's rate, without
// interpolation, into a 32-bit mix that becomes 8-bit unsigned samples; a voice that stops
// leaves a click that dies away.

#include "formats/module_format.h"
#include "replayer/mod_mixer.h"
#include "replayer/replayer_parts.h"

namespace modmix {
namespace {

// In whole hertz: no floating point here.
constexpr uint32_t kPaulaClockHz = static_cast<uint32_t>(module_format::kPaulaClockHz);
constexpr uint32_t kPlayMinQuarters = 452;
constexpr int kMixShift = 23;
constexpr int kClickShift = 3;  // the mix's fixed point: a full channel adds sample << 21

// A voice that stops mid-wave leaves its last level, which dies away
// from there on.
void LeaveClick(Song& song, int32_t& mixed, int32_t last) {
  song.click += last >> kClickShift;
  mixed -= last;
}

// Adds one channel's samples to the mix.
[[gnu::noinline]] void MixChannel(Song& song, Channel& ch, int32_t* mix, uint32_t count) {
  if (ch.data == nullptr) {
    return;
  }
  const int8_t* data = ch.data;
  int32_t volume = ch.mix_volume;
  uint32_t position = ch.position;
  uint32_t fraction = ch.fraction;
  uint32_t end = ch.end;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t value = data[position] * volume;
    volume += ch.volume_ramp;
    mix[i] += value;
    const uint32_t next = fraction + ch.step_fraction;
    position += ch.step + (next < fraction ? 1 : 0);
    fraction = next;
    if (position >= end) {
      // An instrument named without a note takes over here, from its own loop.
      const bool swap = ch.playing == 0;
      if (swap) {
        ch.playing = ch.instrument;
      }
      const Instrument& in = song.instruments[ch.playing - 1];
      if (in.loop_length == 0) {
        ch.data = nullptr;
        LeaveClick(song, mix[i], value);
        break;
      }
      if (swap) {
        data = reinterpret_cast<const int8_t*>(song.module + in.start);
        ch.data = data;
        position = in.loop_start;
        end = in.length;
        ch.end = end;
      } else {
        position = in.loop_start + (position - end) % in.loop_length;
      }
    }
  }
  ch.position = position;
  ch.fraction = fraction;
  ch.mix_volume = volume;
}

uint8_t ToUnsigned8(int32_t mixed) {
  // Halves round away from zero: a negative half one below its floor.
  const int32_t value =
      ((mixed + (1 << (kMixShift - 1)) - (mixed < 0 ? 1 : 0)) >> kMixShift) + kSilence;
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

void MixBlock(Song& song, uint8_t* out, uint32_t count) {
  int32_t* mix = song.mix;
  for (uint32_t i = 0; i < count; ++i) {
    mix[i] = 0;
  }
  for (Channel& ch : song.channels) {
    MixChannel(song, ch, mix, count);
  }
  for (uint32_t i = 0; i < count; ++i) {
    int32_t value = mix[i];
    if (song.click != 0) {
      // It dies away in steps of the kit's mixer, eight times coarser than this one's.
      value += song.click << kClickShift;
      song.click -= (song.click + (song.click > 0 ? 255 : 0)) >> 8;
    }
    out[i] = ToUnsigned8(value);
  }
}

}  // namespace

// Bytes per output sample at a period in quarters, as a 32.32 fixed-point number. The rate
// a period plays at is taken to a sixteenth of a hertz, and no period plays higher than
// 113.25; the division is long, in 32-bit steps.
void SetStep(Channel& ch, uint32_t quarter_period, uint16_t rate_hz) {
  if (quarter_period == 0) {
    // Period 0 holds the voice where it is.
    ch.step = 0;
    ch.step_fraction = 0;
    return;
  }
  if (quarter_period < kPlayMinQuarters) {
    quarter_period = kPlayMinQuarters;
  }
  const uint32_t sixteenths_hz = kPaulaClockHz * 64 / quarter_period;
  const uint32_t divisor = rate_hz * 16u;
  uint32_t remainder = sixteenths_hz % divisor;
  uint32_t fraction = 0;
  for (int bit = 0; bit < 32; ++bit) {
    remainder <<= 1;
    fraction <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      fraction |= 1;
    }
  }
  ch.step = sixteenths_hz / divisor;
  ch.step_fraction = fraction;
}

void Mix(Song& song, uint8_t* out, uint16_t count) {
  constexpr uint32_t kBlock = sizeof(song.mix) / sizeof(song.mix[0]);
  while (count > 0) {
    if (song.ended != 0) {
      for (uint16_t i = 0; i < count; ++i) {
        out[i] = kSilence;
      }
      return;
    }
    uint32_t block = count < song.tick_samples_left ? count : song.tick_samples_left;
    if (block > kBlock) {
      block = kBlock;
    }
    MixBlock(song, out, block);
    out += block;
    count = static_cast<uint16_t>(count - block);
    song.tick_samples_left = static_cast<uint16_t>(song.tick_samples_left - block);
    if (song.tick_samples_left == 0) {
      EndTick(song);
      if (song.ended == 0) {
        ProcessTick(song);
      }
    }
  }
}

}  // namespace modmix
