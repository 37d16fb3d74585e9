#include "hosts/terminal/terminal_colour.h"

#include <array>

namespace {

int Distance(Rgb a, Rgb b) {
  const int dr = a.red - b.red;
  const int dg = a.green - b.green;
  const int db = a.blue - b.blue;
  return dr * dr + dg * dg + db * db;
}

// The cube level nearest to a component; the cube is separable, so nearest per component
// is nearest overall.
int CubeStep(int value) {
  if (value < 48) {
    return 0;
  }
  if (value < 115) {
    return 1;
  }
  return (value - 35) / 40;
}

// Terminals that take 24-bit colour without saying so in COLORTERM.
constexpr std::array<std::string_view, 8> kTrueColourTerms = {
    "xterm-kitty", "alacritty",     "foot",   "wezterm",
    "contour",     "xterm-ghostty", "iterm2", "st-256color",
};

}  // namespace

int Nearest256(Rgb colour) {
  const int cube_index =
      16 + 36 * CubeStep(colour.red) + 6 * CubeStep(colour.green) + CubeStep(colour.blue);
  // The grey nearest to the mean of the three components is the nearest grey.
  const int mean = (colour.red + colour.green + colour.blue + 1) / 3;
  int grey_step = (mean - 8 + 5) / 10;
  grey_step = grey_step < 0 ? 0 : (grey_step > 23 ? 23 : grey_step);
  int best = cube_index;
  int best_distance = Distance(colour, Xterm256Colour(cube_index));
  for (int step = grey_step - 1; step <= grey_step + 1; ++step) {
    if (step < 0 || step > 23) {
      continue;
    }
    const int distance = Distance(colour, Xterm256Colour(232 + step));
    if (distance < best_distance) {
      best = 232 + step;
      best_distance = distance;
    }
  }
  return best;
}

ColourMode DetectColourMode(std::string_view colorterm,
                            std::string_view term,
                            bool terminfo_true_colour) {
  if (colorterm == "truecolor" || colorterm == "24bit" || terminfo_true_colour) {
    return ColourMode::kTrueColour;
  }
  constexpr std::string_view kDirect = "-direct";
  if (term.size() >= kDirect.size() && term.substr(term.size() - kDirect.size()) == kDirect) {
    return ColourMode::kTrueColour;
  }
  for (std::string_view known : kTrueColourTerms) {
    if (term == known) {
      return ColourMode::kTrueColour;
    }
  }
  return ColourMode::kIndexed256;
}
