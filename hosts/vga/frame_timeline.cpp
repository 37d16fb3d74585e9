/*
 * Records a display as runs of equal refreshes and rebuilds the frame of a given refresh from
 * them. Each new observation first closes the state before it up to the new time, and finishing
 * closes the last one. A run is stored as the rows that differ from the run before, and a frame is
 * rebuilt by replaying those rows in run order onto a frame kept between calls.
 */
#include "hosts/vga/frame_timeline.h"

#include <algorithm>

namespace {

// The cell array in slices of DisplayFrame::kMaxColumns: rows on an 80-column screen,
// pairs of rows on a 40-column one.
constexpr size_t kRowSlots = DisplayFrame::kMaxRows;
const ScreenCell* RowAt(const DisplayFrame& frame, size_t row) {
  return frame.cells.data() + row * DisplayFrame::kMaxColumns;
}

}  // namespace

void FrameTimeline::CloseUpTo(uint64_t refresh) {
  // A state replaced before a refresh falls is dropped: observed at 15000 us and again at 20000
  // us, both times round up to refresh 2, so the first state is never stored.
  if (!have_pending_ || refresh <= frames_) {
    return;
  }
  // An unchanged state adds no run. Only frames_ advances, and the last run lasts until the next
  // one's first refresh.
  if (runs_.empty() || !(last_ == pending_)) {
    Run run{.first = frames_,
            .state = State{.video_mode = pending_.video_mode,
                           .columns = pending_.columns,
                           .rows = pending_.rows,
                           .character_height = pending_.character_height,
                           .text_colours = pending_.text_colours,
                           .border = pending_.border,
                           .blink_enabled = pending_.blink_enabled,
                           .font = pending_.font,
                           .eight_dot_cells = pending_.eight_dot_cells,
                           .cursor = pending_.cursor},
            .rows = {}};
    // Runs 0, 64, 128 and so on hold every row, so replay can start at them without earlier runs.
    const bool key = runs_.size() % kKeyRuns == 0;
    for (size_t row = 0; row < kRowSlots; ++row) {
      const ScreenCell* now = RowAt(pending_, row);
      if (key || !std::equal(now, now + DisplayFrame::kMaxColumns, RowAt(last_, row))) {
        RowCells cells{.row = static_cast<uint16_t>(row), .cells = {}};
        std::copy_n(now, DisplayFrame::kMaxColumns, cells.cells.begin());
        run.rows.push_back(cells);
      }
    }
    runs_.push_back(std::move(run));
    last_ = pending_;
  }
  frames_ = refresh;
}

void FrameTimeline::Observe(const Display& display, uint64_t now_us) {
  // Must come before Capture, which overwrites the state being closed.
  CloseUpTo(vga_timing::RefreshAtOrAfter(now_us));
  display.Capture(pending_);
  have_pending_ = true;
}

void FrameTimeline::Finish(uint64_t end_us) {
  CloseUpTo(vga_timing::RefreshAtOrAfter(end_us));
}

// Rows missing from the run keep what the frame holds, so unless this is a key run the frame must
// already show the run before it.
void FrameTimeline::Apply(const Run& run, DisplayFrame& frame) const {
  for (const RowCells& row : run.rows) {
    std::copy(
        row.cells.begin(), row.cells.end(),
        frame.cells.begin() + static_cast<std::ptrdiff_t>(row.row * DisplayFrame::kMaxColumns));
  }
  frame.video_mode = run.state.video_mode;
  frame.columns = run.state.columns;
  frame.rows = run.state.rows;
  frame.character_height = run.state.character_height;
  frame.text_colours = run.state.text_colours;
  frame.border = run.state.border;
  frame.blink_enabled = run.state.blink_enabled;
  frame.font = run.state.font;
  frame.eight_dot_cells = run.state.eight_dot_cells;
  frame.cursor = run.state.cursor;
}

DisplayFrame FrameTimeline::Frame(uint64_t k) const {
  // Finds the first run starting after k; the one before it covers k. With runs starting at 0, 5
  // and 9, k = 6 gives run 1.
  const auto after =
      std::upper_bound(runs_.begin(), runs_.end(), k,
                       [](uint64_t value, const Run& run) { return value < run.first; });
  const auto wanted = static_cast<size_t>(std::prev(after) - runs_.begin());
  // From the frame built last when it lies between the key run and the wanted one, else
  // from the key run.
  size_t next = wanted - wanted % kKeyRuns;
  // For run 70 the key run is 64: a frame built at run 66 continues from 67, while one built at 10
  // or 80 restarts from 64.
  if (built_run_ != SIZE_MAX && built_run_ >= next && built_run_ <= wanted) {
    next = built_run_ + 1;
  }
  for (; next <= wanted; ++next) {
    Apply(runs_[next], built_);
  }
  built_run_ = wanted;
  return built_;
}
