#pragma once

// Inside the replayer: what its three parts share. The effects (effects.cpp) change the
// channels, the ticks (ticks.cpp) drive them through the song, the mixing (mixing.cpp) turns
// them into samples.
//
// The replayer follows the Amiga tracker's own rules: a row is read on the first tick, the
// slides, vibrato, tremolo and arpeggio work on the ticks after it, and a tick lasts
// 2.5 / tempo seconds. Periods are the Amiga's: a sample at period p plays
// 3,546,895 / p bytes a second, and slides keep p between 113 and 856.
//
// A few routines are kept out of line: inlined, they make the DOS build's 16-bit code
// larger, which the program's size limit cannot spare.

#include <cstdint>

#include "replayer/mod_mixer.h"

namespace modmix {

inline uint8_t EffectOf(const Channel& ch) {
  return ch.note[2] & 0x0F;
}

// What the channel sounds before this tick's effects change it.
[[gnu::noinline]] void ResetOutput(Channel& ch);
// The first tick of a row: the note, then the effects that act once.
[[gnu::noinline]] void PlayCell(Song& song, Channel& ch, const uint8_t* cell);
// The ticks after a row's first.
[[gnu::noinline]] void TickEffects(Song& song, Channel& ch);

// Bytes per output sample at a period in quarters, as a 32.32 fixed-point number.
void SetStep(Channel& ch, uint32_t quarter_period, uint16_t rate_hz);

// Works out one tick of the song and what each channel sounds during it.
void ProcessTick(Song& song);
// Moves on after a tick; a row ends after `speed` ticks.
void EndTick(Song& song);

}  // namespace modmix
