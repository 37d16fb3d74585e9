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

// The timer's wait of a machine on a Clock: it counts from where the last one ended while
// the program keeps up, so that a run of short waits on a real clock does not drift; a
// program that has fallen behind by more than the slack starts afresh from now.
class PacedWait {
 public:
  void Wait(Clock& clock, uint16_t delay_ms) {
    const uint64_t now_us = clock.NowUs();
    const bool kept_up = deadline_valid_ && now_us <= deadline_us_ + kKeepUpSlackUs;
    deadline_us_ = (kept_up ? deadline_us_ : now_us) + static_cast<uint64_t>(delay_ms) * 1000;
    deadline_valid_ = true;
    clock.SleepUntilUs(deadline_us_);
  }
  // A new program's first wait counts from now.
  void Reset() { deadline_valid_ = false; }

 private:
  static constexpr uint64_t kKeepUpSlackUs = 50'000;
  uint64_t deadline_us_ = 0;
  bool deadline_valid_ = false;
};
