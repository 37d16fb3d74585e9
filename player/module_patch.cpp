/*
 * Edits notes, song length, restart byte and order table in a loaded module's own bytes.
 * FindPatterns checks signature and size first, and its count of 0 makes the editing functions
 * leave the bytes alone. NoteAt and ClearEffect check no bounds and rely on that count.
 * KeepForwardJumps alone can lengthen the module.
 */
#include "player/module_patch.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace {

bool FourChannelSignature(const uint8_t* signature) {
  constexpr const char* kSignatures[] = {"M.K.", "M!K!", "FLT4", "4CHN"};
  for (const char* known : kSignatures) {
    if (std::memcmp(signature, known, 4) == 0) {
      return true;
    }
  }
  return false;
}

uint8_t* NoteAt(std::vector<uint8_t>& module, uint32_t pattern, uint32_t index) {
  return module.data() + ModuleLayout::kPatterns + pattern * ModuleLayout::kPatternBytes +
         index * ModuleLayout::kNoteBytes;
}

uint8_t EffectOf(const uint8_t* note) {
  return note[2] & 0x0F;
}

void ClearEffect(uint8_t* note) {
  // The high nibble is the low half of the instrument number and has to stay.
  note[2] &= 0xF0;
  note[3] = 0;
}

}  // namespace

PatternArea FindPatterns(const std::vector<uint8_t>& module) {
  using namespace ModuleLayout;
  if (module.size() < kPatterns || !FourChannelSignature(module.data() + kSignature)) {
    return {};
  }
  const uint8_t* order = module.data() + kOrderTable;
  // All 128 entries count, even those past the song's length, since the sample data starts after
  // the highest pattern named anywhere in the table.
  const uint32_t count = *std::max_element(order, order + kOrderEntries) + 1u;
  if (module.size() < kPatterns + count * kPatternBytes) {
    return {};
  }
  // The length byte can hold up to 255; the cap keeps walks over the positions inside the order
  // table.
  return {.count = count, .song_length = std::min<uint32_t>(module[kSongLength], kOrderEntries)};
}

bool HoldsWholeModule(const std::vector<uint8_t>& module) {
  using namespace ModuleLayout;
  if (module.size() < kPatterns || !FourChannelSignature(module.data() + kSignature)) {
    return true;
  }
  const uint8_t* order = module.data() + kOrderTable;
  uint64_t needed =
      kPatterns + (*std::max_element(order, order + kOrderEntries) + 1u) * kPatternBytes;
  for (uint32_t instrument = 0; instrument < kInstruments; ++instrument) {
    const uint8_t* length =
        module.data() + kInstrumentRecords + instrument * kInstrumentBytes + kSampleLengthField;
    // Lengths are in words: bytes 0x12 0x34 give 4660 words, so 9320 bytes.
    needed += 2u * ((length[0] << 8) | length[1]);
  }
  return module.size() >= needed;
}

void RemoveEffect(std::vector<uint8_t>& module, uint8_t effect) {
  const PatternArea area = FindPatterns(module);
  const uint32_t notes = ModuleLayout::kRows * ModuleLayout::kChannels;
  for (uint32_t pattern = 0; pattern < area.count; ++pattern) {
    for (uint32_t index = 0; index < notes; ++index) {
      uint8_t* note = NoteAt(module, pattern, index);
      if (EffectOf(note) == effect) {
        ClearEffect(note);
      }
    }
  }
}

void MarkTrackerRules(std::vector<uint8_t>& module) {
  if (FindPatterns(module).count != 0) {
    module[ModuleLayout::kRestart] = ModuleLayout::kTrackerRestart;
  }
}

void KeepFirstPosition(std::vector<uint8_t>& module) {
  if (FindPatterns(module).count != 0 && module[ModuleLayout::kSongLength] > 1) {
    module[ModuleLayout::kSongLength] = 1;
  }
}

void KeepForwardJumps(std::vector<uint8_t>& module) {
  using namespace ModuleLayout;
  const PatternArea area = FindPatterns(module);
  if (area.count == 0) {
    return;
  }
  const uint32_t notes = kRows * kChannels;
  // Each position's pattern with the notes whose jumps it loses there.
  using Variant = std::pair<uint32_t, std::vector<uint32_t>>;
  std::vector<Variant> plan(area.song_length);
  std::map<Variant, uint32_t> numbers;  // each distinct variant -> the pattern that plays it
  uint32_t next_number = area.count;
  for (uint32_t position = 0; position < area.song_length; ++position) {
    const uint32_t pattern = module[kOrderTable + position];
    plan[position].first = pattern;
    for (uint32_t index = 0; index < notes; ++index) {
      const uint8_t* note = NoteAt(module, pattern, index);
      // A jump to its own position counts as going back. With a jump to 4 in a pattern played at
      // positions 2 and 5, position 2 keeps it and position 5 loses it.
      if (EffectOf(note) == ModuleEffect::kPositionJump && note[3] <= position) {
        plan[position].second.push_back(index);
      }
    }
    // Positions that lose the same notes of the same pattern share one copy.
    if (!plan[position].second.empty() && !numbers.contains(plan[position])) {
      numbers.emplace(plan[position], next_number++);
    }
  }
  if (numbers.empty()) {
    return;
  }
  // next_number is now the pattern total with the copies: 63 patterns and one variant make 64 and
  // fit, two variants do not.
  if (next_number > kMaxPatterns) {
    // No room for copies: every use of a pattern loses the jumps that go back at any of its
    // positions.
    for (const auto& [variant, number] : numbers) {
      for (uint32_t index : variant.second) {
        ClearEffect(NoteAt(module, variant.first, index));
      }
    }
    return;
  }
  // The copies are built apart because the originals must keep their jumps for positions that lose
  // none, and because the insertion below may move the module's storage.
  std::vector<uint8_t> copies((next_number - area.count) * kPatternBytes);
  for (const auto& [variant, number] : numbers) {
    uint8_t* copy = copies.data() + (number - area.count) * kPatternBytes;
    std::memcpy(copy, NoteAt(module, variant.first, 0), kPatternBytes);
    for (uint32_t index : variant.second) {
      ClearEffect(copy + index * kNoteBytes);
    }
  }
  for (uint32_t position = 0; position < area.song_length; ++position) {
    if (!plan[position].second.empty()) {
      module[kOrderTable + position] = static_cast<uint8_t>(numbers.at(plan[position]));
    }
  }
  // The copies go between the last pattern and the sample data. Each new number is used by some
  // position, so the highest order entry grows by exactly the number of copies and the samples are
  // still found.
  module.insert(module.begin() + kPatterns + area.count * kPatternBytes, copies.begin(),
                copies.end());
}
