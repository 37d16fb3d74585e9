#pragma once

// The terminal's answers to the start-up queries, picked out of what arrives on its input:
//
//   cursor position report   CSI row ; column R, asked twice: at the top left corner,
//                            then at the user's cursor. "1;1" is no key's sequence, so
//                            the report after it is the user's cursor and any other
//                            report before it a key (Shift-F3 sends CSI 1 ; 2 R).
//   mode report (DECRPM)     CSI ? 2026 ; Ps $ y      Ps 1 set, 2 reset, 0 or 4 not there
//   palette colour           OSC 4 ; index ; colour_text ST   (ST is ESC \ or BEL)
//   default fore/background  OSC 10 ; colour_text ST, OSC 11 ; colour_text ST
//   device attributes        CSI ? ... c
//
// Everything else (keys the user typed meanwhile) is kept apart, in order.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A colour as terminals exchange it: 16 bits per primary.
struct TerminalColour {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;

  friend constexpr bool operator==(const TerminalColour&, const TerminalColour&) = default;
};

// "rgb:R/G/B" with 1-4 hex digits per primary, or "#RGB" with 1-4 digits per primary.
std::optional<TerminalColour> ParseColourText(std::string_view colour_text);

// One colour of the user's as the terminal reported it: the colour_text text, to be written back
// exactly, and its value.
struct ReportedColour {
  std::string colour_text;
  TerminalColour value;
};

struct TerminalReplies {
  std::optional<int> cursor_row;  // 1-based
  std::optional<int> cursor_column;
  std::optional<int> sync_mode;  // DECRPM's Ps for mode 2026
  std::array<std::optional<ReportedColour>, 16> palette;
  std::optional<ReportedColour> foreground;
  std::optional<ReportedColour> background;
  bool device_attributes = false;  // the sentinel has come back

  bool SyncOutput() const { return sync_mode == 1 || sync_mode == 2; }
};

class ReplyParser {
 public:
  // Takes bytes as they arrive; a sequence cut by the end of `bytes` waits for the rest.
  void Feed(std::string_view bytes);
  // No more input: an unfinished sequence counts as typed bytes.
  void Finish();

  const TerminalReplies& Replies() const { return replies_; }
  // Bytes that were no reply.
  const std::string& Typed() const { return typed_; }

 private:
  enum class Parse { kReply, kOther, kIncomplete };
  Parse TryReply(std::string_view text, size_t& length);
  bool TakeCsi(std::string_view body, char final_byte);
  bool TakeOsc(std::string_view body);

  TerminalReplies replies_;
  bool home_reported_ = false;  // the report of the top left corner has come
  std::string pending_;
  std::string typed_;
};
