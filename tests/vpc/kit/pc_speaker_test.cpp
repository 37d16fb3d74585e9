/*
 * Checks the speaker model in two stages: the fixed mapping from an 8-bit sample to a pulse width,
 * then the stream that comes out of Play. Each output of Play depends on the samples before it, so
 * those tests feed one speaker object a long run and judge it once it has settled.
 */
#include "vpc/kit/pc_speaker.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(PcSpeaker, PulseWidthsAreTheTimerCountsOfOneSamplePeriod) {
  struct Case {
    const char* name;
    uint32_t rate_hz;
    // The PC timer counts about 1,193,182 times a second, so a sample at 11000 Hz spans 108.47
    // counts, cut to 108.
    int levels;
  };
  constexpr Case kCases[] = {
      {.name = "11 kHz", .rate_hz = 11000, .levels = 108},
      {.name = "8 kHz", .rate_hz = 8000, .levels = 149},
      {.name = "22 kHz", .rate_hz = 22050, .levels = 54},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const PcSpeaker speaker(c.rate_hz);
    EXPECT_EQ(speaker.Levels(), c.levels);
    std::set<int> widths;
    int previous = -1;
    for (int sample = 0; sample < 256; ++sample) {
      const int width = speaker.PulseWidth(static_cast<uint8_t>(sample));
      EXPECT_GE(width, previous);  // louder samples never get shorter pulses
      previous = width;
      widths.insert(width);
    }
    // With as many distinct widths as levels, running from 0 to levels - 1, no width in between is
    // skipped.
    EXPECT_EQ(static_cast<int>(widths.size()), c.levels);
    EXPECT_EQ(*widths.begin(), 0);
    EXPECT_EQ(*widths.rbegin(), c.levels - 1);
  }
}

TEST(PcSpeaker, RestsOnTheMiddleAndSettlesOnASteadyLevel) {
  PcSpeaker speaker(11000);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(speaker.Play(128), 128) << "sample " << i;
  }
  uint8_t out = 0;
  for (int i = 0; i < 200; ++i) {
    out = speaker.Play(200);
  }
  // 200 is pulse width 84 of 108: 84 * 256 / 108 = 199.1
  EXPECT_EQ(out, 199);
}

TEST(PcSpeaker, TheConeSmoothsTheHighestFrequency) {
  PcSpeaker speaker(11000);
  int low = 255;
  int high = 0;
  for (int i = 0; i < 400; ++i) {
    const uint8_t out = speaker.Play(i % 2 == 0 ? 255 : 0);
    // The first 200 samples are left out, while the output still swings away from rest.
    if (i >= 200) {
      low = std::min<int>(low, out);
      high = std::max<int>(high, out);
    }
  }
  // A full-scale tone at half the sample rate comes out as a small ripple round the middle.
  EXPECT_LT(high - low, 40);
  EXPECT_NEAR((high + low) / 2, 127, 3);
}

}  // namespace
