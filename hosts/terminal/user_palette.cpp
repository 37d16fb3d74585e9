/*
 * Makes the terminal's own colours follow the sixteen text colours shown, by appending OSC 4, 10
 * and 11 sequences to a string. An entry the terminal gave no reply for is left alone, as there
 * would be nothing to put back. Follow records in held_ what it appends, so the caller has to send
 * those bytes; Restore undoes just what is recorded there.
 */
#include "hosts/terminal/user_palette.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kReferenceColour = 7;

DacColour ReferenceOf(int text_colour) {
  return EgaColour(kTextColourRegister[text_colour]);
}

uint16_t ScaleComponent(uint16_t original, double factor) {
  // The half makes the truncating cast round to nearest, and the clamp stops overflow: 32768 at
  // factor 3 gives 65535.
  const double value = original * factor + 0.5;
  return static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0));
}

std::string ColourTextOf(const TerminalColour& colour) {
  char text[32];
  std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", colour.red, colour.green, colour.blue);
  return text;
}

}  // namespace

UserPalette::UserPalette(const TerminalReplies& replies) {
  for (int i = 0; i < 16; ++i) {
    originals_[i] = replies.palette[i];
  }
  originals_[kForeground] = replies.foreground;
  originals_[kBackground] = replies.background;
}

bool UserPalette::Known() const {
  return std::any_of(originals_.begin(), originals_.end(),
                     [](const auto& original) { return original.has_value(); });
}

TerminalColour UserPalette::Scaled(const TerminalColour& original,
                                   const DacColour& shown,
                                   const DacColour& reference) {
  const int reference_max = std::max({reference.red, reference.green, reference.blue});
  const int shown_max = std::max({shown.red, shown.green, shown.blue});
  // A component that is zero in the reference has no ratio of its own and takes this one.
  // Reference (42, 0, 0) shown as (21, 0, 0) halves all three, so a user's impure red dims evenly.
  // An all-zero reference leaves the original unchanged.
  const double overall = reference_max > 0 ? static_cast<double>(shown_max) / reference_max : 1.0;
  auto factor = [overall](int shown_value, int reference_value) {
    return reference_value > 0 ? static_cast<double>(shown_value) / reference_value : overall;
  };
  return TerminalColour{ScaleComponent(original.red, factor(shown.red, reference.red)),
                        ScaleComponent(original.green, factor(shown.green, reference.green)),
                        ScaleComponent(original.blue, factor(shown.blue, reference.blue))};
}

void UserPalette::AppendSet(int entry, const std::string& colour_text, std::string& out) {
  if (entry == kForeground) {
    out += "\x1b]10;";
  } else if (entry == kBackground) {
    out += "\x1b]11;";
  } else {
    out += "\x1b]4;";
    out += std::to_string(entry);
    out += ';';
  }
  out += colour_text;
  out += "\x1b\\";
}

void UserPalette::Follow(const std::array<DacColour, 16>& shown, std::string& out) {
  for (int entry = 0; entry < kEntries; ++entry) {
    if (!originals_[entry]) {
      continue;
    }
    const int colour = entry < 16 ? entry : kReferenceColour;
    const DacColour reference = ReferenceOf(colour);
    std::optional<TerminalColour> target;
    // At the reference the target stays empty, which stands for the user's own colour, sent back
    // in the terminal's own wording.
    if (shown[colour] != reference) {
      target = Scaled(originals_[entry]->value, shown[colour], reference);
    }
    if (target == held_[entry]) {
      continue;
    }
    AppendSet(entry, target ? ColourTextOf(*target) : originals_[entry]->colour_text, out);
    held_[entry] = target;
  }
}

void UserPalette::Restore(std::string& out) {
  for (int entry = 0; entry < kEntries; ++entry) {
    if (originals_[entry] && held_[entry]) {
      // Clearing the record makes a second call append nothing.
      AppendSet(entry, originals_[entry]->colour_text, out);
      held_[entry].reset();
    }
  }
}

// Ignores held_ and leaves it as it is, so the result holds whichever entries are changed later.
std::string UserPalette::RestoreAll() const {
  std::string out;
  for (int entry = 0; entry < kEntries; ++entry) {
    if (originals_[entry]) {
      AppendSet(entry, originals_[entry]->colour_text, out);
    }
  }
  return out;
}
