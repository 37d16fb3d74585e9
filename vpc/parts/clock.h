#pragma once

// The machine's time. Tests use the virtual clock, on which a wait advances time at once,
// so a whole show runs in milliseconds and every wait can be added up; hosts use the real
// clock, whose waits sleep towards absolute deadlines.

#include <atomic>
#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since an arbitrary start.
  virtual uint64_t NowUs() = 0;
  // Returns once NowUs() >= deadline_us (at once if it already is).
  virtual void SleepUntilUs(uint64_t deadline_us) = 0;
};

// Only the program's thread moves it; other threads (the player kit's) may read it.
class VirtualClock final : public Clock {
 public:
  uint64_t NowUs() override { return now_us_.load(std::memory_order_acquire); }
  void SleepUntilUs(uint64_t deadline_us) override {
    if (deadline_us > NowUs()) {
      now_us_.store(deadline_us, std::memory_order_release);
    }
  }
  void AdvanceUs(uint64_t delta_us) { now_us_.fetch_add(delta_us, std::memory_order_acq_rel); }

 private:
  std::atomic<uint64_t> now_us_{0};
};

// CLOCK_MONOTONIC; sleeps with absolute deadlines, never spins.
class RealClock final : public Clock {
 public:
  uint64_t NowUs() override;
  void SleepUntilUs(uint64_t deadline_us) override;
};
