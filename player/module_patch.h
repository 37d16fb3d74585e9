#pragma once

// Changes the kit makes to a loaded module before it plays it, in the module's own bytes.
//
// The 31-instrument tracker module: a 20-byte title, 31 instrument records of 30 bytes,
// the song length at 950, the restart byte at 951, the 128-entry order table at 952, the
// signature at 1080, then the patterns from 1084: 64 rows of one 4-byte note per channel,
// as many patterns as one more than the highest order-table entry. A note:
//
//   byte 0  bits 7-4 instrument high nibble, bits 3-0 period bits 11-8
//   byte 1  period bits 7-0
//   byte 2  bits 7-4 instrument low nibble, bits 3-0 effect
//   byte 3  effect parameter
//
// Only four-channel modules are patched; others play as they are.

#include <cstdint>
#include <vector>

namespace ModuleLayout {
constexpr uint32_t kSongLength = 950;
constexpr uint32_t kRestart = 951;
constexpr uint32_t kOrderTable = 952;
constexpr uint32_t kOrderEntries = 128;
constexpr uint32_t kSignature = 1080;
constexpr uint32_t kPatterns = 1084;
constexpr uint32_t kRows = 64;
constexpr uint32_t kChannels = 4;
constexpr uint32_t kNoteBytes = 4;
constexpr uint32_t kPatternBytes = kRows * kChannels * kNoteBytes;
constexpr uint32_t kInstrumentRecords = 20;
constexpr uint32_t kInstruments = 31;
constexpr uint32_t kInstrumentBytes = 30;
constexpr uint32_t kSampleLengthField = 22;  // big-endian, in 16-bit words
constexpr uint32_t kMaxPatterns = 64;        // what the "M.K." signature allows
// The restart byte as the tracker whose rules the kit plays by writes it.
constexpr uint8_t kTrackerRestart = 0x7F;
}  // namespace ModuleLayout

namespace ModuleEffect {
constexpr uint8_t kVolumeSlide = 0xA;
constexpr uint8_t kPositionJump = 0xB;
}  // namespace ModuleEffect

// Where the patterns lie; count 0 when the bytes are no four-channel module whose patterns
// fit in them.
struct PatternArea {
  uint32_t count = 0;
  uint32_t song_length = 0;
};
PatternArea FindPatterns(const std::vector<uint8_t>& module);

// Whether the bytes hold all that a four-channel module's header promises: its patterns
// and every sample's data. A file cut short (a full disk) fails this even where a replayer
// would play what is there. Bytes that are no four-channel module pass; the replayer
// judges those.
bool HoldsWholeModule(const std::vector<uint8_t>& module);

// Removes every note's effect `effect` with its parameter.
void RemoveEffect(std::vector<uint8_t>& module, uint8_t effect);

// Marks the module with the tracker's restart byte, so that the replayer keeps that
// tracker's rules and comes back to position 0 at the end of the song.
void MarkTrackerRules(std::vector<uint8_t>& module);

// Cuts the song to its first position.
void KeepFirstPosition(std::vector<uint8_t>& module);

// Removes the position jumps that go back to where they are or before it. A pattern played
// at several positions, whose jump goes back at some of them only, is copied so that each
// position keeps its own; the module grows by the copies.
void KeepForwardJumps(std::vector<uint8_t>& module);
