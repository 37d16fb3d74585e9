#pragma once

// Changes the kit makes to a loaded module before it plays it, in the module's own bytes
// (laid out as formats/module_format.h describes). Only four-channel modules are patched;
// others play as they are.

#include <cstdint>
#include <vector>

#include "formats/module_format.h"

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
