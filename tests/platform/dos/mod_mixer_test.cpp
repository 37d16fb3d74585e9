/*
 * Plays the show's module through two players, PlayKit and PlayMixer, and requires them to sound
 * alike. Both return a Heard with samples, row starts and the end of the song; rows and end are
 * compared first, then the samples through Compare. A last run with a different block size must
 * give exactly the same samples.
 */
#include "platform/dos/mod_mixer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/platform/dos/listening.h"
#include "tests/player/module_builder.h"

namespace {

using listening::Compare;
using listening::Heard;
using listening::PlayKit;
using listening::PlayMixer;
using listening::Settings;

// A file that cannot be opened gives an empty vector, which the test rules out before it plays
// anything.
std::vector<uint8_t> ShowModule() {
  std::ifstream file(BBSAD_MODULE_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Rows must start on the same sample, give or take one.
void ExpectSameRows(const Heard& expected, const Heard& actual) {
  // The loop below indexes both lists alike, so unequal lengths must stop it. ASSERT leaves only
  // this helper; the caller still compares the samples.
  ASSERT_EQ(expected.rows.size(), actual.rows.size());
  for (std::size_t i = 0; i < expected.rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected.rows[i].position, actual.rows[i].position);
    EXPECT_EQ(expected.rows[i].row, actual.rows[i].row);
    EXPECT_NEAR(expected.rows[i].sample, actual.rows[i].sample, 1.0);
  }
}

void ExpectSoundsTheSame(const Heard& expected, const Heard& actual) {
  ExpectSameRows(expected, actual);
  EXPECT_EQ(expected.ended_at, actual.ended_at);
  const listening::Comparison c = Compare(expected.samples, actual.samples);
  SCOPED_TRACE(c.Describe());
  EXPECT_GE(c.correlation, 0.999);
  EXPECT_LE(c.rms_difference, 0.5);
  EXPECT_LE(c.worst_level, 0.5);
  EXPECT_GE(c.peaks_matching, 0.99);
}

TEST(ModMixer, PlaysTheShowsModuleAsTheKitDoesPastItsFirstLoop) {
  const std::vector<uint8_t> module = ShowModule();
  ASSERT_FALSE(module.empty());
  // At 11000 samples a second this is 160 s, some 6 s more than the song, so the jump back is
  // heard too.
  constexpr uint32_t kSamples = 11000 * 160;  // the song lasts about 154 s
  const Heard kit = PlayKit(module, {}, kSamples);
  const Heard mixer = PlayMixer(module, {}, kSamples);
  // More than 1280 rows must have been played, or two nearly silent results could agree.
  ASSERT_GT(kit.rows.size(), 20u * 64u);
  ExpectSoundsTheSame(kit, mixer);
  std::printf("show's module: %s\n", Compare(kit.samples, mixer.samples).Describe().c_str());
  // The DOS drivers mix in blocks; the stream must not depend on their size.
  EXPECT_EQ(PlayMixer(module, {}, kSamples, 1000).samples, mixer.samples);
}

}  // namespace
