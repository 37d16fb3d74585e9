#pragma once

// A module's tune as notes rather than samples: when each note of a channel starts and how
// long it sounds, by the replayer's own clock (its speeds, tempos, jumps, loops and
// delays), over one pass of the song. For terminals that play a melody from note names
// (the BBS music strings) instead of sound.

#include <cstdint>
#include <optional>
#include <vector>

struct VoiceNote {
  uint32_t start_ms = 0;
  uint32_t length_ms = 0;
  // Semitones above the C of 65.406 Hz, the lowest note of the BBS music strings: the
  // sample's own pitch at the note's period.
  int pitch = 0;
};

struct Voice {
  int channel = 0;  // 0-3
  std::vector<VoiceNote> notes;
  uint32_t song_ms = 0;  // one pass of the song, after which it starts again
  // The row's length at the song's start, for the strings' tempo.
  uint32_t row_ms = 0;
};

// The module's lead voice: of the channels that play a tune (several pitches, not a drum's
// one or two), the one that plays highest. nullopt for bytes that are no playable
// four-channel module, or a module with no tune in it.
std::optional<Voice> LeadVoice(const std::vector<uint8_t>& module);
