/*
 * Edits a module's bytes in place before a replayer parses them. The editing functions rely on
 * FindPatterns: a count of 0 makes each of them leave the bytes alone, so callers need no check of
 * their own. Effects are cut cell by cell, while song length, restart byte and order table are
 * rewritten in the header. KeepForwardJumps alone can change the module's size, so pointers into
 * the bytes do not outlive it.
 */
#include "vpc/kit/module_patch.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace {

using namespace module_format;

// The cell at `index` (row-major over rows and channels) of a pattern.
uint8_t* CellAt(std::vector<uint8_t>& module, uint32_t pattern, uint32_t index) {
  return module.data() + PatternOffset(pattern) + index * kCellBytes;
}

void ClearEffect(uint8_t* cell) {
  Cell without = Cell::Unpack(cell);
  without.effect = 0;
  without.parameter = 0;
  without.PackInto(cell);
}

bool FourChannelModule(const std::vector<uint8_t>& module) {
  // The size test comes first so that the signature is read only when the whole header is there.
  return module.size() >= kPatternsOffset && FourChannelSignature(module.data() + kSignatureOffset);
}

constexpr uint32_t kCellsPerPattern = kRows * kChannels;

}  // namespace

PatternArea FindPatterns(const std::vector<uint8_t>& module) {
  if (!FourChannelModule(module)) {
    return {};
  }
  const uint32_t count = StoredPatterns(module.data() + kOrderOffset);
  // Only the patterns must fit: a module cut short in its sample data still gets its area.
  if (module.size() < PatternOffset(count)) {
    return {};
  }
  // The length byte can exceed the order table; the cap keeps walks over the positions inside it.
  return {.count = count,
          .song_length = std::min<uint32_t>(module[kSongLengthOffset], kOrderEntries)};
}

bool HoldsWholeModule(const std::vector<uint8_t>& module) {
  if (!FourChannelModule(module)) {
    return true;
  }
  // Sample lengths are stored in 16-bit words, hence the doubling below. The show's module has
  // patterns ending at 7,228 and 31,852 sample bytes, so it needs 39,080; bytes beyond that do no
  // harm.
  uint64_t needed = PatternOffset(StoredPatterns(module.data() + kOrderOffset));
  for (int instrument = 0; instrument < kInstrumentRecords; ++instrument) {
    needed += 2u * Word(module.data() + InstrumentOffset(instrument) + Record::LengthWords);
  }
  return module.size() >= needed;
}

void RemoveEffect(std::vector<uint8_t>& module, uint8_t effect) {
  const PatternArea area = FindPatterns(module);
  for (uint32_t pattern = 0; pattern < area.count; ++pattern) {
    for (uint32_t index = 0; index < kCellsPerPattern; ++index) {
      uint8_t* cell = CellAt(module, pattern, index);
      if (Cell::Unpack(cell).effect == effect) {
        ClearEffect(cell);
      }
    }
  }
}

void MarkTrackerRules(std::vector<uint8_t>& module) {
  if (FindPatterns(module).count != 0) {
    module[kRestartOffset] = kTrackerRestart;
  }
}

void KeepFirstPosition(std::vector<uint8_t>& module) {
  // A length of 0 stays 0; the cut never lengthens a song.
  if (FindPatterns(module).count != 0 && module[kSongLengthOffset] > 1) {
    module[kSongLengthOffset] = 1;
  }
}

// Works in two passes: first plan what each position loses, then make the copies. Say pattern 2 of
// six is played at positions 1 and 5 and jumps to 3: position 1 keeps the jump, while position 5
// gets a copy without it, numbered 6.
void KeepForwardJumps(std::vector<uint8_t>& module) {
  const PatternArea area = FindPatterns(module);
  if (area.count == 0) {
    return;
  }
  // Each position's pattern with the cells whose jumps it loses there.
  using Variant = std::pair<uint32_t, std::vector<uint32_t>>;
  std::vector<Variant> plan(area.song_length);
  std::map<Variant, uint32_t> numbers;  // each distinct variant -> the pattern that plays it
  uint32_t next_number = area.count;
  for (uint32_t position = 0; position < area.song_length; ++position) {
    const uint32_t pattern = module[kOrderOffset + position];
    plan[position].first = pattern;
    for (uint32_t index = 0; index < kCellsPerPattern; ++index) {
      const Cell cell = Cell::Unpack(CellAt(module, pattern, index));
      // Equality counts as going back, since a jump to its own position would repeat it for ever.
      if (cell.effect == Effect::kPositionJump && cell.parameter <= position) {
        plan[position].second.push_back(index);
      }
    }
    // Positions that lose the same cells of the same pattern share one copy, which saves pattern
    // numbers.
    if (!plan[position].second.empty() && !numbers.contains(plan[position])) {
      numbers.emplace(plan[position], next_number++);
    }
  }
  if (numbers.empty()) {
    return;
  }
  if (next_number > kMaxPatterns) {
    // No room for copies: every use of a pattern loses the jumps that go back at any of its
    // positions.
    for (const auto& [variant, number] : numbers) {
      for (uint32_t index : variant.second) {
        ClearEffect(CellAt(module, variant.first, index));
      }
    }
    return;
  }
  // Built apart from the module because the cells are still being read from it, and growing it
  // could move them.
  std::vector<uint8_t> copies((next_number - area.count) * kPatternBytes);
  for (const auto& [variant, number] : numbers) {
    uint8_t* copy = copies.data() + (number - area.count) * kPatternBytes;
    std::memcpy(copy, CellAt(module, variant.first, 0), kPatternBytes);
    for (uint32_t index : variant.second) {
      ClearEffect(copy + index * kCellBytes);
    }
  }
  for (uint32_t position = 0; position < area.song_length; ++position) {
    if (!plan[position].second.empty()) {
      module[kOrderOffset + position] = static_cast<uint8_t>(numbers.at(plan[position]));
    }
  }
  // The copies go between the last pattern and the sample data, where their numbers place them;
  // the samples move back unchanged.
  module.insert(module.begin() + PatternOffset(area.count), copies.begin(), copies.end());
}
