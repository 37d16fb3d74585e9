#pragma once

// The tune's instruments, synthesised: each function returns an 8-bit signed one-shot
// sample of exactly `bytes` bytes (even), whose first word is silent (a sample without a
// loop keeps sounding that word once it has run out) and whose end fades to silence.
//
// A sample is made for the note it is meant to be played at, so its envelopes are in real
// time there: drums at the rate of one note, tonal samples with a waveform of a whole
// number of bytes a cycle at the rate of note C-1 or C-2, which keeps every instrument in
// tune with the period table and with the others.

#include <cstdint>
#include <vector>

#include "tools/show_module.h"

namespace music {

using Sample = std::vector<int8_t>;

// The notes the drums are made for (indices into module_format::kPeriods): the kick's
// body needs no more than the rate of C-2, the snare's rattle that of A-2, and the hats'
// sizzle that of C-3.
constexpr int kKickNote = module_format::NoteIndex(2, 0);
constexpr int kSnareNote = module_format::NoteIndex(2, 9);
constexpr int kHatNote = module_format::NoteIndex(3, 0);

Sample Kick(int bytes);
Sample Snare(int bytes);
Sample ClosedHat(int bytes);
Sample OpenHat(int bytes);
Sample Bass(int bytes);
Sample Pad(int bytes);
Sample Lead(int bytes);
Sample Pluck(int bytes);
Sample KickAndCrash(int bytes);

}  // namespace music
