#pragma once

// The control sequences the host sends, by what they do (ECMA-48 and the xterm extensions
// that terminals share).

#include <string>
#include <string_view>

namespace seq {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kEnterAltScreen = "\x1b[?1049h";  // saves the cursor as well
constexpr std::string_view kLeaveAltScreen = "\x1b[?1049l";  // and puts it back
constexpr std::string_view kBeginSync = "\x1b[?2026h";       // hold the display until the end
constexpr std::string_view kEndSync = "\x1b[?2026l";
constexpr std::string_view kResetPen = "\x1b[0m";
constexpr std::string_view kDefaultCursorShape = "\x1b[0 q";
constexpr std::string_view kSaveCursor =
    "\x1b"
    "7";
constexpr std::string_view kRestoreCursor =
    "\x1b"
    "8";
constexpr std::string_view kHomeCursor = "\x1b[H";
constexpr std::string_view kLineEnd = "\r\n";
// Aborts a control sequence or string that a cut-off write left open.
constexpr std::string_view kCancel = "\x18";

// Start-up queries, each answered by a reply of its own.
constexpr std::string_view kQueryCursorPosition = "\x1b[6n";      // CSI row ; column R
constexpr std::string_view kQuerySyncMode = "\x1b[?2026$p";       // CSI ? 2026 ; Ps $ y
constexpr std::string_view kQueryForeground = "\x1b]10;?\x1b\\";  // OSC 10 ; colour_text ST
constexpr std::string_view kQueryBackground = "\x1b]11;?\x1b\\";  // OSC 11 ; colour_text ST
// Primary device attributes: every terminal answers it, and in order, so its reply comes
// after the replies to every query sent before it.
constexpr std::string_view kQueryDeviceAttributes = "\x1b[c";

inline void AppendNumber(int value, std::string& out) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0U : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) {
    out += digits[--n];
  }
}

}  // namespace seq
