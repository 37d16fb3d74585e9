// The one pacing of the timer's waits, on both kinds of timer count: the virtual PC's
// microseconds and the real PC's PIT clocks, which wrap round within the hour.

#include "runtime/paced_wait.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kPitClocksPer16Ms = 19091;

// Each step comes to its wait `late_ms` after the wait before it ended and waits
// `delay_ms`; the table names where each wait ends, relative to the first wait's start.
TEST(PacedWait, KeepsPaceWhileWithinTheSlackAndStartsAfreshBeyondIt) {
  struct Step {
    uint32_t late_us;
    uint16_t delay_ms;
    uint64_t end_us;
  };
  const Step steps[] = {
      {0, 10, 10'000},       // the first wait counts from now
      {3'000, 10, 20'000},   // work between waits: absorbed by the next one
      {12'000, 10, 30'000},  // later than the wait is long, within the slack: over at once
      {50'000, 5, 35'000},   // exactly the slack: still kept up
      {50'001, 5, 90'001},   // past it: afresh from now
  };
  for (const uint64_t origin : {uint64_t{0}, uint64_t{1} << 40}) {
    rt::PacedWait<uint64_t, rt::kMicrosecondsPer16Ms> wait;
    uint64_t end = origin;
    for (const Step& step : steps) {
      const uint64_t now = end + step.late_us;
      end = wait.Start(now, step.delay_ms);
      EXPECT_EQ(end - origin, step.end_us) << "late " << step.late_us;
    }
  }
}

TEST(PacedWait, ResetAndAClockBehindTheLastEndStartAfresh) {
  rt::PacedWait<uint64_t, rt::kMicrosecondsPer16Ms> wait;
  EXPECT_EQ(wait.Start(1'000, 10), 11'000u);
  wait.Reset();
  EXPECT_EQ(wait.Start(12'000, 10), 22'000u);
  // A wait that was cut short leaves the clock before its end: the next one counts from now.
  EXPECT_EQ(wait.Start(15'000, 10), 25'000u);
}

TEST(PacedWait, PitClocksLastTheirLengthAcrossTheWrapAndAStepBack) {
  rt::PacedWait<uint32_t, kPitClocksPer16Ms> wait;
  const uint32_t length = wait.Length(20);
  EXPECT_EQ(length, 20u * 19091 / 16);
  EXPECT_EQ(wait.Length(65535), 65535u * 19091 / 16);  // the longest wait, no overflow

  // Across 2^32.
  const uint32_t start = 0xFFFF'FF00;
  const uint32_t end = wait.Start(start, 20);
  EXPECT_EQ(end, start + length);
  EXPECT_FALSE(wait.Over(start + length - 1));
  EXPECT_TRUE(wait.Over(start + length));

  // Midnight: the day's count starts again, 176 ticks of 65,536 clocks back, half way
  // through the wait. The wait moves with the clock and still lasts its length.
  const uint32_t from = start + length;
  EXPECT_EQ(wait.Start(from, 20), from + length);
  EXPECT_FALSE(wait.Over(from + length / 2));
  const uint32_t back = 176u << 16;
  const uint32_t after = from + length / 2 - back;
  EXPECT_FALSE(wait.Over(after));
  EXPECT_FALSE(wait.Over(after + length / 2 - 1));
  EXPECT_TRUE(wait.Over(after + length / 2 + 1));
}

}  // namespace
