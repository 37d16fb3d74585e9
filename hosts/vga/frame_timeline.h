#pragma once

// The display as a monitor refreshing at 70 Hz would have shown it over a run on the
// machine's clock: frame k is the display as it stood at k/70 s. The machine's state only
// changes while no time passes (time moves in the console's waits and the hosts' sleeps), so
// a frame taken whenever time may be about to move holds for every refresh until the next.
// Runs of equal frames are kept once.

#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace vga_timing {
// The first refresh at or after `time_us`.
constexpr uint64_t RefreshAtOrAfter(uint64_t time_us, int rate_hz = 70) {
  return (time_us * static_cast<uint64_t>(rate_hz) + 999'999) / 1'000'000;
}
}  // namespace vga_timing

class FrameTimeline {
 public:
  // The display stands as `display` shows it from `now_us` on, until the next Observe.
  void Observe(const Display& display, uint64_t now_us);
  // The run ended at `end_us`: the last state holds up to there.
  void Finish(uint64_t end_us);

  // Refreshes before the end: the video's frames.
  uint64_t Frames() const { return frames_; }
  // The frame of refresh k (< Frames()).
  const DisplayFrame& Frame(uint64_t k) const;

 private:
  struct Run {
    uint64_t first = 0;  // refresh where this state starts to show
    DisplayFrame frame;
  };
  void CloseUpTo(uint64_t refresh);

  std::vector<Run> runs_;
  DisplayFrame pending_;  // the state last observed, not yet on any refresh
  bool have_pending_ = false;
  uint64_t frames_ = 0;  // refreshes already given a state
};
