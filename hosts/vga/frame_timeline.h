#pragma once

// The display as a monitor refreshing at 70 Hz would have shown it over a run on the
// machine's clock: frame k is the display as it stood at k/70 s. The machine's state only
// changes while no time passes (time moves in the console's waits and the hosts' sleeps), so
// a frame taken whenever time may be about to move holds for every refresh until the next.
// Runs of equal frames are kept once, and a run keeps only the rows of cells that changed
// since the run before (all of them every kKeyRuns runs), so that a long message, which
// changes one row per step, costs a row per step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vpc/parts/display.h"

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
  // The frame of refresh k (< Frames()); quickest asked for in order.
  DisplayFrame Frame(uint64_t k) const;

 private:
  static constexpr size_t kKeyRuns = 64;
  struct RowCells {
    uint16_t row = 0;  // 0-based
    std::array<ScreenCell, DisplayFrame::kMaxColumns> cells{};
  };
  // All of a frame but its cells.
  struct State {
    uint8_t video_mode = VideoMode::kColour80x25;
    int columns = 0;
    int rows = 0;
    int character_height = 0;
    std::array<DacColour, 16> text_colours{};
    DacColour border{};
    bool blink_enabled = true;
    std::shared_ptr<const LoadedFont> font;
    bool eight_dot_cells = false;
    DisplayCursor cursor;
  };
  struct Run {
    uint64_t first = 0;  // refresh where this state starts to show
    State state;
    std::vector<RowCells> rows;  // changed since the run before; every row in a key run
  };
  void CloseUpTo(uint64_t refresh);
  void Apply(const Run& run, DisplayFrame& frame) const;

  std::vector<Run> runs_;
  DisplayFrame last_;     // the last run's frame, whole
  DisplayFrame pending_;  // the state last observed, not yet on any refresh
  bool have_pending_ = false;
  uint64_t frames_ = 0;  // refreshes already given a state
  // The frame last put together for Frame(), and its run.
  mutable DisplayFrame built_;
  mutable size_t built_run_ = SIZE_MAX;
};
