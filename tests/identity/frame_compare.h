#pragma once

// Lays a host's frame log beside the virtual PC's. The strobe changes the picture every
// 5 ms, faster than any screen refreshes, so hosts show a sample of it: the host's
// distinct pictures must be pictures of the reference, in its order, each shown while the
// reference had it up (within the host's tolerance), and no picture that stood long enough
// for every refresh to catch it may be missing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vpc/framelog/frame_log_reader.h"

struct FrameTolerance {
  uint64_t early_us = 0;  // a picture may come up this much before the reference's
  uint64_t late_us = 0;   // and still be up this much after the reference's went
  // A reference picture up at least this long must be shown.
  uint64_t must_show_us = 1'000'000 / 70 + 1;
  // The host shows a font the program loads; a host that cannot shows the ROM's glyphs.
  bool fonts = true;
  // After the program the host shows a screen of its own (a DOS prompt): what it shows
  // from the program's end on is not the show's, and the show's last picture, which the
  // program leaves for good on other hosts, needs to stand only until then.
  bool own_ending = false;
};

struct FrameComparison {
  std::size_t reference_frames = 0;
  std::size_t host_frames = 0;
  std::size_t matched = 0;
  std::size_t after_end = 0;  // the host's own pictures after the program
  std::size_t must_show = 0;  // reference pictures the host had to show
  // How far the matched pictures came up before the reference's, and stayed after it.
  uint64_t most_early_us = 0;
  uint64_t most_late_us = 0;
  // The longest a picture the host had to show came up after the reference's.
  uint64_t most_behind_us = 0;
  std::vector<std::string> faults;
  // The first faults, one a line, for a test's message.
  std::string Report() const;
};

// `reference_end_us` is when the reference's program ended.
FrameComparison CompareFrames(const std::vector<LoggedFrame>& reference,
                              const std::vector<LoggedFrame>& host,
                              const FrameTolerance& tolerance,
                              uint64_t reference_end_us = UINT64_MAX);
