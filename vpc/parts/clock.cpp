// The host's monotonic clock. Sleeps go to absolute deadlines so that a wait interrupted
// by a signal, or woken late, never stretches the waits after it.

#include "vpc/parts/clock.h"

#include <cerrno>
#include <ctime>

namespace {
constexpr uint64_t kNsPerUs = 1000;
constexpr uint64_t kUsPerS = 1000000;
}  // namespace

uint64_t RealClock::NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kUsPerS +
         static_cast<uint64_t>(now.tv_nsec) / kNsPerUs;
}

void RealClock::SleepUntilUs(uint64_t deadline_us) {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadline_us / kUsPerS);
  deadline.tv_nsec = static_cast<long>((deadline_us % kUsPerS) * kNsPerUs);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}
