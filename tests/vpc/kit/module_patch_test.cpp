/*
 * Checks functions that patch a tracker module in place, as a plain vector of bytes. Each test
 * builds a small module with module_builder, patches its bytes and decodes cells or header fields
 * to see what changed. Where it matters that the rest stays as it was, the bytes are compared with
 * a copy taken before the patch. Data that is not a complete four-channel module must come through
 * the patches unchanged.
 */
#include "vpc/kit/module_patch.h"

#include <gtest/gtest.h>

#include "tests/vpc/kit/module_builder.h"

namespace {

using module_builder::Module;
using module_builder::Note;

// Decodes from the patched bytes, not from the Module they came from. pattern is a number in the
// file, not a song position; for a position, look it up in the order list first.
module_format::Cell CellAt(const std::vector<uint8_t>& bytes, int pattern, int row, int channel) {
  return module_format::Cell::Unpack(bytes.data() +
                                     module_format::CellOffset(pattern, row, channel));
}

uint8_t EffectAt(const std::vector<uint8_t>& bytes, int pattern, int row, int channel) {
  return CellAt(bytes, pattern, row, channel).effect;
}

uint8_t ParameterAt(const std::vector<uint8_t>& bytes, int pattern, int row, int channel) {
  return CellAt(bytes, pattern, row, channel).parameter;
}

TEST(ModulePatch, RemoveEffectTakesOnlyThatEffectAndKeepsTheNote) {
  Module module;
  module.instruments.push_back(module_builder::SquareWave());
  auto& pattern = module.AddPattern();
  // Instrument 17 is 0x11, so both halves of the number, which lie in different bytes of the cell,
  // are non-zero and losing either one shows.
  pattern[0][0] = Note{.period = 428, .instrument = 17, .effect = 0xA, .parameter = 0x0F};
  pattern[1][1] = Note{.period = 0, .instrument = 0, .effect = 0xC, .parameter = 0x20};
  // Row 63, channel 3 is the last cell of the pattern, so the search has to run right to the end.
  pattern[63][3] = Note{.period = 0, .instrument = 0, .effect = 0xA, .parameter = 0x10};
  module.order = {0};
  std::vector<uint8_t> bytes = module.Bytes();
  const std::vector<uint8_t> before = bytes;

  RemoveEffect(bytes, module_format::Effect::kVolumeSlide);

  EXPECT_EQ(EffectAt(bytes, 0, 0, 0), 0);
  EXPECT_EQ(ParameterAt(bytes, 0, 0, 0), 0);
  EXPECT_EQ(EffectAt(bytes, 0, 63, 3), 0);
  EXPECT_EQ(EffectAt(bytes, 0, 1, 1), 0xC);
  EXPECT_EQ(ParameterAt(bytes, 0, 1, 1), 0x20);
  // The note and both halves of its instrument number stay.
  const uint32_t first = module_format::kPatternsOffset;
  EXPECT_EQ(bytes[first], before[first]);
  EXPECT_EQ(bytes[first + 1], before[first + 1]);
  EXPECT_EQ(bytes[first + 2] & 0xF0, before[first + 2] & 0xF0);
  // Counting over the whole file catches a write to any place not looked at above.
  int changed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    changed += bytes[i] != before[i];
  }
  EXPECT_EQ(changed, 4);  // effect nibble and parameter of the two slides
}

TEST(ModulePatch, LeavesWhatIsNoFourChannelModuleAlone) {
  Module module;
  module.AddPattern()[0][0] = Note{.period = 428, .instrument = 1, .effect = 0xA, .parameter = 1};
  module.order = {0};
  std::vector<uint8_t> six_channels = module.Bytes();
  // Copies exactly four characters, so the literal's closing zero does not run into the first
  // pattern.
  std::copy_n("6CHN", 4, six_channels.begin() + module_format::kSignatureOffset);
  std::vector<uint8_t> cut_short = module.Bytes();
  // The signature is still right here, but only 100 of the pattern's 1024 bytes are left.
  cut_short.resize(module_format::kPatternsOffset + 100);

  for (std::vector<uint8_t>* bytes : {&six_channels, &cut_short}) {
    // Taken before any patch runs, so the last check covers all four patches together.
    const std::vector<uint8_t> before = *bytes;
    EXPECT_EQ(FindPatterns(*bytes).count, 0u);
    RemoveEffect(*bytes, module_format::Effect::kVolumeSlide);
    MarkTrackerRules(*bytes);
    KeepFirstPosition(*bytes);
    KeepForwardJumps(*bytes);
    EXPECT_EQ(*bytes, before);
  }
}

TEST(ModulePatch, SongEndPatchesSetTheHeader) {
  Module module;
  module.AddPattern();
  // Three positions and a restart of 1 both differ from the expected results, so a patch that did
  // nothing would fail.
  module.order = {0, 0, 0};
  module.restart = 1;
  std::vector<uint8_t> bytes = module.Bytes();

  MarkTrackerRules(bytes);
  KeepFirstPosition(bytes);

  EXPECT_EQ(bytes[module_format::kRestartOffset], 0x7F);
  EXPECT_EQ(bytes[module_format::kSongLengthOffset], 1);
}

TEST(ModulePatch, KeepForwardJumpsGivesEachPositionItsOwnCopyOfASharedPattern) {
  // Pattern 0 plays at positions 0 and 2 and jumps to position 1: forwards at 0, backwards
  // at 2. Pattern 1 jumps back to 0 from position 1 only.
  Module module;
  // For effect 0xB the parameter is the song position to jump to, not a pattern number.
  module.AddPattern()[5][2] = Note{.period = 0, .instrument = 0, .effect = 0xB, .parameter = 1};
  module.AddPattern()[0][0] = Note{.period = 0, .instrument = 0, .effect = 0xB, .parameter = 0};
  module.order = {0, 1, 0};
  std::vector<uint8_t> bytes = module.Bytes();
  const std::size_t size_before = bytes.size();
  const uint8_t sample_byte = bytes.back();

  KeepForwardJumps(bytes);

  // Positions 1 and 2 each need a copy without its jump, while position 0 keeps the original, so
  // the file grows by exactly two patterns.
  ASSERT_EQ(bytes.size(), size_before + 2 * module_format::kPatternBytes);
  EXPECT_EQ(bytes.back(), sample_byte);  // the sample data moved up behind the copies
  const uint8_t* order = bytes.data() + module_format::kOrderOffset;
  EXPECT_EQ(order[0], 0);  // forward jump kept, pattern untouched
  EXPECT_EQ(EffectAt(bytes, 0, 5, 2), 0xB);
  EXPECT_EQ(EffectAt(bytes, 1, 0, 0), 0xB);  // originals stay as they were
  // The originals are 0 and 1, so a copy has to be numbered 2 or higher. Which of the two
  // positions gets which number is left open.
  ASSERT_GE(order[1], 2);
  ASSERT_GE(order[2], 2);
  EXPECT_NE(order[1], order[2]);
  EXPECT_EQ(EffectAt(bytes, order[1], 0, 0), 0);
  EXPECT_EQ(EffectAt(bytes, order[2], 5, 2), 0);
  EXPECT_EQ(FindPatterns(bytes).count, 4u);
}

TEST(ModulePatch, KeepForwardJumpsTreatsAJumpToItsOwnPositionAsBackwards) {
  Module module;
  module.AddPattern();
  module.AddPattern()[9][1] = Note{.period = 0, .instrument = 0, .effect = 0xB, .parameter = 1};
  // Position 1 plays pattern 1, whose jump leads to position 1 again, so the song would never get
  // past it.
  module.order = {0, 1};
  std::vector<uint8_t> bytes = module.Bytes();

  KeepForwardJumps(bytes);

  // Reads the pattern number back from the order list, so the test holds whether the jump was
  // removed in place or in a copy.
  const uint8_t played = bytes[module_format::kOrderOffset + 1];
  EXPECT_EQ(EffectAt(bytes, played, 9, 1), 0);
  EXPECT_EQ(ParameterAt(bytes, played, 9, 1), 0);
}

}  // namespace

namespace {

TEST(ModulePatch, AWholeModuleIsOneThatHoldsEveryPatternAndSampleByte) {
  Module module;
  module.instruments = {module_builder::SquareWave(32), module_builder::SquareWave(64)};
  module.AddPattern()[0][0] = Note{.period = 428, .instrument = 1};
  module.AddPattern();
  // The highest number comes first, so a count taken from the last entry would find one pattern
  // instead of two.
  module.order = {1, 0};
  const std::vector<uint8_t> whole = module.Bytes();
  ASSERT_EQ(whole.size(),
            module_format::kPatternsOffset + 2 * module_format::kPatternBytes + 32 + 64);
  EXPECT_TRUE(HoldsWholeModule(whole));

  std::vector<uint8_t> six_channels = whole;
  std::copy_n("6CHN", 4, six_channels.begin() + module_format::kSignatureOffset);
  // Now a byte is missing, which would make a four-channel module incomplete; with the other
  // signature the answer must still be true.
  six_channels.pop_back();
  EXPECT_TRUE(HoldsWholeModule(six_channels)) << "not ours to judge";

  const std::size_t pattern_end = module_format::kPatternsOffset + 2 * module_format::kPatternBytes;
  // The cuts take away one sample byte, then all the sample data, then also the last 10 bytes of
  // the patterns.
  for (const std::size_t cut : {whole.size() - 1, pattern_end, pattern_end - 10}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> short_copy = whole;
    short_copy.resize(cut);
    EXPECT_FALSE(HoldsWholeModule(short_copy));
  }
}

}  // namespace
