#include "hosts/vga/frame_timeline.h"

#include <algorithm>

void FrameTimeline::CloseUpTo(uint64_t refresh) {
  if (!have_pending_ || refresh <= frames_) {
    return;
  }
  if (runs_.empty() || !(runs_.back().frame == pending_)) {
    runs_.push_back(Run{.first = frames_, .frame = pending_});
  }
  frames_ = refresh;
}

void FrameTimeline::Observe(const Display& display, uint64_t now_us) {
  CloseUpTo(vga_timing::RefreshAtOrAfter(now_us));
  display.Capture(pending_);
  have_pending_ = true;
}

void FrameTimeline::Finish(uint64_t end_us) {
  CloseUpTo(vga_timing::RefreshAtOrAfter(end_us));
}

const DisplayFrame& FrameTimeline::Frame(uint64_t k) const {
  const auto after =
      std::upper_bound(runs_.begin(), runs_.end(), k,
                       [](uint64_t value, const Run& run) { return value < run.first; });
  return std::prev(after)->frame;
}
