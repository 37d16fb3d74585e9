#pragma once

// The user's own terminal palette, made to follow the DAC while the user's screen is up, so
// that the show's first fade-out and last fade-in dim the user's real content as they dim
// a DOS screen. Each of the 16 terminal colours is the user's original scaled, per primary,
// by the DAC's value for that text colour over the value the reference palette gives it
// (a primary that is 0 in the reference follows the colour's brightest primary). The
// terminal's default foreground and background both follow text colour 7, the colour that
// blank cells in attribute 0x07 stand for, so the whole screen dims together.
//
// Only the colours the terminal reported are touched, and each is written back exactly as
// reported.

#include <array>
#include <optional>
#include <string>

#include "hosts/terminal/terminal_replies.h"
#include "vpc/parts/vga_dac.h"

class UserPalette {
 public:
  UserPalette() = default;
  explicit UserPalette(const TerminalReplies& replies);

  // True when the terminal reported any colour: without one, the fades pass by the user's
  // screen.
  bool Known() const;

  // Appends what makes the terminal's palette follow `shown` (the DAC's colour for each
  // text colour): a sequence for every colour whose value changes.
  void Follow(const std::array<DacColour, 16>& shown, std::string& out);
  // Appends the originals of every colour the terminal now holds changed.
  void Restore(std::string& out);
  // The originals of every reported colour, whatever the terminal holds now.
  std::string RestoreAll() const;
  // The terminal has lost what was sent (it was given its originals back meanwhile).
  void Forget() { held_.fill(std::nullopt); }

  // The value colour `entry` (0-15; 16 foreground, 17 background) takes for `shown`.
  static TerminalColour Scaled(const TerminalColour& original,
                               const DacColour& shown,
                               const DacColour& reference);

  static constexpr int kForeground = 16;
  static constexpr int kBackground = 17;
  static constexpr int kEntries = 18;

 private:
  static void AppendSet(int entry, const std::string& colour_text, std::string& out);

  std::array<std::optional<ReportedColour>, kEntries> originals_;
  // What the terminal holds for each entry; nullopt is the original.
  std::array<std::optional<TerminalColour>, kEntries> held_;
};
