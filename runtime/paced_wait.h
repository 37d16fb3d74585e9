#pragma once

// The pacing of the timer's waits, the same on every machine. A wait counts from where the
// last one ended while the program keeps up with them (it comes to the wait at most
// kWaitSlackMs late), so the work between the steps of a fade or a strobe does not stretch
// them and a run of short waits does not drift; a program that has fallen further behind
// starts afresh from now, so it never races through the steps it missed. A wait that ended
// early (cut short, or a clock that went back) also starts afresh.
//
// Times are counts of the machine's own timer (microseconds on the virtual PC, the PIT's
// input clocks on the real one) that may wrap round: every difference is taken modulo the
// type's range, so a wait may span the wrap.
//
// A machine that sleeps to a deadline asks Start for it; one that polls its timer also asks
// Over at every reading, which follows a clock that steps back (the BIOS's count of the day
// starting again at midnight): the wait moves with it and still lasts its length.

#include <cstdint>
#include <type_traits>

namespace rt {

constexpr uint16_t kWaitSlackMs = 50;
// The virtual PC's timer counts microseconds.
constexpr uint64_t kMicrosecondsPer16Ms = 16'000;

// `kUnitsPer16Ms`: the timer's counts in 16 ms (16,000 for microseconds; the PIT's
// 1,193,182 Hz gives 19,091), so that a length is one multiplication and one shift.
template <typename Time, Time kUnitsPer16Ms>
class PacedWait {
  static_assert(std::is_unsigned_v<Time>);

 public:
  // Starts a wait of `delay_ms` at `now`; returns when it ends. A clock behind the last
  // end is as far from keeping up as can be.
  constexpr Time Start(Time now, uint16_t delay_ms) {
    end_ = EndOf(now, delay_ms);
    last_ = now;
    valid_ = true;
    return end_;
  }

  // When a wait of `delay_ms` started at `now` would end, the state left as it is.
  constexpr Time EndOf(Time now, uint16_t delay_ms) const {
    const bool kept_up = valid_ && static_cast<Time>(now - end_) <= Length(kWaitSlackMs);
    return static_cast<Time>((kept_up ? end_ : now) + Length(delay_ms));
  }

  // Whether the wait under way is over at the reading `now`.
  constexpr bool Over(Time now) {
    const Time step = static_cast<Time>(now - last_);
    if (step > kHalf) {
      end_ = static_cast<Time>(end_ + step);  // the clock stepped back: the wait goes along
    }
    last_ = now;
    return static_cast<Time>(now - end_) <= kHalf;
  }

  // The next wait starts afresh: a new program's first, or one after a wait cut short.
  constexpr void Reset() { valid_ = false; }

  static constexpr Time Length(uint16_t delay_ms) {
    return static_cast<Time>(delay_ms * kUnitsPer16Ms >> 4);
  }

 private:
  // Differences up to half the type's range are forward, the rest backward.
  static constexpr Time kHalf = static_cast<Time>(~Time{0}) / 2;

  Time end_ = 0;
  Time last_ = 0;
  bool valid_ = false;
};

}  // namespace rt
