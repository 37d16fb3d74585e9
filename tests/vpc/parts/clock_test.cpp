#include "vpc/parts/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(VirtualClock, SleepsJumpToTheDeadlineAndNeverGoBack) {
  VirtualClock clock;
  EXPECT_EQ(clock.NowUs(), 0u);
  clock.SleepUntilUs(5000);
  EXPECT_EQ(clock.NowUs(), 5000u);
  clock.SleepUntilUs(1000);  // already past
  EXPECT_EQ(clock.NowUs(), 5000u);
  clock.AdvanceUs(250);
  uint64_t deadline_us = clock.NowUs();
  for (int i = 0; i < 1000; ++i) {
    deadline_us += 5000;
    clock.SleepUntilUs(deadline_us);
  }
  EXPECT_EQ(clock.NowUs(), 5250u + 5'000'000u);
}

// Only the order of readings is checked: how long the host takes is not.
TEST(RealClock, ReturnsFromASleepAtOrAfterItsDeadline) {
  RealClock clock;
  uint64_t previous_us = clock.NowUs();
  for (int i = 0; i < 5; ++i) {
    const uint64_t deadline_us = clock.NowUs() + 200;
    clock.SleepUntilUs(deadline_us);
    const uint64_t now_us = clock.NowUs();
    EXPECT_GE(now_us, deadline_us);
    EXPECT_GE(now_us, previous_us);
    previous_us = now_us;
  }
  const uint64_t before_us = clock.NowUs();
  clock.SleepUntilUs(before_us > 1000 ? before_us - 1000 : 0);  // in the past: at once
  EXPECT_GE(clock.NowUs(), before_us);
}

}  // namespace
