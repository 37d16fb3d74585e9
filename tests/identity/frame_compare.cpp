/*
 * Matches a host's logged frames to the reference's in a single forward pass, then goes over the
 * reference again for pictures that stood long enough but were never matched. Both passes append
 * to the same fault list, and the matching pass also keeps the worst timing deviations. Report
 * turns the result into text for a test's message.
 */
#include "tests/identity/frame_compare.h"

#include <algorithm>
#include <limits>

namespace {

// Cuts to a tenth of a millisecond without rounding: 14285 us gives "14.2 ms".
std::string Ms(uint64_t us) {
  return std::to_string(us / 1000) + "." + std::to_string(us % 1000 / 100) + " ms";
}

}  // namespace

std::string FrameComparison::Report() const {
  std::string text = std::to_string(matched) + " of " + std::to_string(host_frames - after_end) +
                     " host frames matched against " + std::to_string(reference_frames) +
                     " reference frames (" + std::to_string(must_show) + " had to show), at most " +
                     Ms(most_early_us) + " early and " + Ms(most_late_us) +
                     " late, standing pictures up to " + Ms(most_behind_us) + " behind";
  if (after_end != 0) {
    text += "; " + std::to_string(after_end) + " of the host's own after the program";
  }
  const std::size_t shown = faults.size() < 12 ? faults.size() : 12;
  for (std::size_t i = 0; i < shown; ++i) {
    text += "\n  " + faults[i];
  }
  if (faults.size() > shown) {
    text += "\n  ... " + std::to_string(faults.size() - shown) + " more";
  }
  return text;
}

FrameComparison CompareFrames(const std::vector<LoggedFrame>& reference,
                              const std::vector<LoggedFrame>& host,
                              const FrameTolerance& tolerance,
                              uint64_t reference_end_us) {
  FrameComparison result;
  result.reference_frames = reference.size();
  result.host_frames = host.size();
  // Half the maximum leaves room to add late_us to the last frame's end without wrapping round.
  constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max() / 2;
  const uint64_t last_end = tolerance.own_ending ? reference_end_us : kForever;
  auto end_of = [&](std::size_t i) {
    return i + 1 < reference.size() ? reference[i + 1].wall_us : last_end;
  };
  std::vector<bool> shown(reference.size(), false);
  auto picture = [&](std::size_t i) -> const std::string& {
    return tolerance.fonts ? reference[i].picture : reference[i].picture_in_rom_font;
  };
  std::size_t next = 0;  // the reference frames before it are behind the host
  for (std::size_t j = 0; j < host.size(); ++j) {
    const LoggedFrame& frame = host[j];
    const uint64_t t = frame.wall_us;
    // A frame exactly at the end is still compared; later ones count in after_end and can cause no
    // fault.
    if (tolerance.own_ending && t > reference_end_us) {
      ++result.after_end;
      continue;
    }
    bool found = false;
    // The earliest fitting frame wins. Matching moves next past it, so neither it nor any frame
    // skipped on the way can match a later host frame, which enforces the order.
    for (std::size_t i = next;
         i < reference.size() && reference[i].wall_us <= t + tolerance.early_us; ++i) {
      // A frame's end is exclusive: with an end of 20000 and late_us of 2000, t = 21999 still
      // matches and 22000 does not.
      if (picture(i) == frame.picture && t < end_of(i) + tolerance.late_us) {
        shown[i] = true;
        next = i + 1;
        if (t < reference[i].wall_us) {
          result.most_early_us = std::max(result.most_early_us, reference[i].wall_us - t);
        }
        if (t > reference[i].wall_us &&
            end_of(i) - reference[i].wall_us >= tolerance.must_show_us) {
          result.most_behind_us = std::max(result.most_behind_us, t - reference[i].wall_us);
        }
        // At t equal to the end the picture is already 1 us late, hence the added one.
        if (t >= end_of(i)) {
          result.most_late_us = std::max(result.most_late_us, t - end_of(i) + 1);
        }
        found = true;
        break;
      }
    }
    if (found) {
      ++result.matched;
      continue;
    }
    // Say where the picture was up in the reference, if anywhere.
    std::string where = "never in the reference after the host's last match";
    // This search ignores time and only words the fault; next stays put, so one bad host frame
    // does not spoil the matching of those after it.
    for (std::size_t i = next; i < reference.size(); ++i) {
      if (picture(i) == frame.picture) {
        where = "the reference's frame " + std::to_string(i) + " was up from " +
                Ms(reference[i].wall_us) + " to " + Ms(end_of(i));
        break;
      }
    }
    result.faults.push_back("host frame " + std::to_string(j) + " at " + Ms(t) + ": " + where);
  }
  for (std::size_t i = 0; i < reference.size(); ++i) {
    // Without own_ending the last frame stands until kForever, so even a must_show_us of
    // UINT64_MAX / 4 still requires it.
    const uint64_t standing = end_of(i) - reference[i].wall_us;
    if (standing < tolerance.must_show_us) {
      continue;
    }
    ++result.must_show;
    if (!shown[i]) {
      result.faults.push_back(
          "reference frame " + std::to_string(i) + ", up from " + Ms(reference[i].wall_us) +
          " for " + (end_of(i) == kForever ? std::string("good") : Ms(standing)) + ", never shown");
    }
  }
  return result;
}
