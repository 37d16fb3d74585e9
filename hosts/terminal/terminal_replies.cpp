/*
 * Splits the bytes arriving from the terminal into replies, stored as parsed values, and typed
 * bytes, kept in arrival order. Feed copies plain bytes straight to the typed text and hands what
 * starts at an ESC to TryReply, which finds where the sequence ends and lets TakeCsi or TakeOsc
 * judge its body. Their answer decides whether the sequence is swallowed or passed on as typed. A
 * sequence still unfinished stays in pending_ and is parsed again from its ESC at the next Feed,
 * so no parse state is carried over; Finish releases it as typed after the last Feed.
 */
#include "hosts/terminal/terminal_replies.h"

#include <charconv>

namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';
// Longer than any reply: a longer run is taken as typed bytes, not held back for ever.
constexpr size_t kMaxReply = 128;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// 1-4 hex digits, scaled to 16 bits as X11 does (the digits are a fraction of full scale).
std::optional<uint16_t> ParseHexComponent(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) {
    return std::nullopt;
  }
  uint32_t value = 0;
  for (char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  // The largest value this many digits can hold; adding half of it before dividing rounds to
  // nearest. "80" gives (128 * 65535 + 127) / 255 = 32896, and "f" gives 65535. Four digits are
  // the most that fit: 65535 * 65535 + 32767 is still below 2^32.
  const uint32_t full = (1U << (4 * digits.size())) - 1;
  return static_cast<uint16_t>((value * 65535U + full / 2) / full);
}

// The whole text must be one decimal number that fits an int: "12x", an empty text and an overflow
// all give nullopt. A minus sign is accepted, so callers check the range themselves.
std::optional<int> ParseNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<ReportedColour> Reported(std::string_view colour_text) {
  const std::optional<TerminalColour> value = ParseColourText(colour_text);
  if (!value) {
    return std::nullopt;
  }
  return ReportedColour{std::string(colour_text), *value};
}

}  // namespace

std::optional<TerminalColour> ParseColourText(std::string_view colour_text) {
  if (colour_text.substr(0, 4) == "rgb:") {
    colour_text.remove_prefix(4);
    std::array<std::string_view, 3> parts;
    for (int i = 0; i < 3; ++i) {
      const size_t slash = colour_text.find('/');
      // The first two parts must be followed by a slash and the third must not, so "rgb:1/2" fails
      // at the second part and "rgb:1/2/3/4" at the third.
      if ((i < 2) != (slash != std::string_view::npos)) {
        return std::nullopt;
      }
      parts[i] = colour_text.substr(0, slash);
      colour_text =
          slash == std::string_view::npos ? std::string_view() : colour_text.substr(slash + 1);
    }
    const auto red = ParseHexComponent(parts[0]);
    const auto green = ParseHexComponent(parts[1]);
    const auto blue = ParseHexComponent(parts[2]);
    if (!red || !green || !blue) {
      return std::nullopt;
    }
    return TerminalColour{*red, *green, *blue};
  }
  if (!colour_text.empty() && colour_text[0] == '#') {
    colour_text.remove_prefix(1);
    if (colour_text.empty() || colour_text.size() % 3 != 0 || colour_text.size() > 12) {
      return std::nullopt;
    }
    // Digits per primary: "#ff8000" has n = 2 and splits into ff, 80 and 00.
    const size_t n = colour_text.size() / 3;
    const auto red = ParseHexComponent(colour_text.substr(0, n));
    const auto green = ParseHexComponent(colour_text.substr(n, n));
    const auto blue = ParseHexComponent(colour_text.substr(2 * n, n));
    if (!red || !green || !blue) {
      return std::nullopt;
    }
    return TerminalColour{*red, *green, *blue};
  }
  return std::nullopt;
}

// Returns true when the sequence is a reply and has been used up; false sends it to the typed
// bytes.
bool ReplyParser::TakeCsi(std::string_view body, char final_byte) {
  if (final_byte == 'R') {
    const size_t semicolon = body.find(';');
    if (semicolon == std::string_view::npos) {
      return false;
    }
    const auto row = ParseNumber(body.substr(0, semicolon));
    const auto column = ParseNumber(body.substr(semicolon + 1));
    if (!row || !column || replies_.cursor_row) {
      return false;  // a key, or a report after the answer
    }
    // The first 1;1 only opens the way for the next report. With 1;2, 1;1, 5;10 arriving in turn,
    // the first is typed, the second is swallowed and the third is stored as row 5, column 10.
    if (!home_reported_) {
      home_reported_ = *row == 1 && *column == 1;
      return home_reported_;  // a report of anywhere else before it is a key
    }
    replies_.cursor_row = *row;
    replies_.cursor_column = *column;
    return true;
  }
  // The prefix test comes first, so body is not empty when back() is called. For "?2026;2$" the
  // number is the 8 - 7 = 1 character between prefix and dollar sign.
  if (final_byte == 'y' && body.substr(0, 6) == "?2026;" && body.back() == '$') {
    const auto mode = ParseNumber(body.substr(6, body.size() - 7));
    if (!mode) {
      return false;
    }
    replies_.sync_mode = *mode;
    return true;
  }
  if (final_byte == 'c' && !body.empty() && body[0] == '?') {
    replies_.device_attributes = true;
    return true;
  }
  return false;
}

bool ReplyParser::TakeOsc(std::string_view body) {
  const size_t semicolon = body.find(';');
  if (semicolon == std::string_view::npos) {
    return false;
  }
  const auto command = ParseNumber(body.substr(0, semicolon));
  std::string_view rest = body.substr(semicolon + 1);
  if (command == 4) {
    const size_t next = rest.find(';');
    if (next == std::string_view::npos) {
      return false;
    }
    const auto index = ParseNumber(rest.substr(0, next));
    // Guards the 16-entry palette array, as the index comes straight from the input.
    if (!index || *index < 0 || *index >= 16) {
      return false;
    }
    replies_.palette[*index] = Reported(rest.substr(next + 1));
    return replies_.palette[*index].has_value();
  }
  if (command == 10) {
    replies_.foreground = Reported(rest);
    return replies_.foreground.has_value();
  }
  if (command == 11) {
    replies_.background = Reported(rest);
    return replies_.background.has_value();
  }
  return false;
}

ReplyParser::Parse ReplyParser::TryReply(std::string_view text, size_t& length) {
  // text[0] is ESC.
  if (text.size() < 2) {
    return Parse::kIncomplete;
  }
  if (text[1] == '[') {
    for (size_t i = 2; i < text.size() && i < kMaxReply; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x40 && c <= 0x7E) {
        length = i + 1;
        return TakeCsi(text.substr(2, i - 2), static_cast<char>(c)) ? Parse::kReply : Parse::kOther;
      }
      if (c < 0x20 || c > 0x7E) {
        // The control byte itself is left out of the length, so that Feed looks at it afresh: it
        // may be the ESC of a real reply.
        length = i;  // a control byte cuts the sequence: not a reply
        return Parse::kOther;
      }
    }
    return text.size() < kMaxReply ? Parse::kIncomplete : Parse::kOther;
  }
  if (text[1] == ']') {
    for (size_t i = 2; i < text.size() && i < kMaxReply; ++i) {
      if (text[i] == kBell) {
        length = i + 1;
        return TakeOsc(text.substr(2, i - 2)) ? Parse::kReply : Parse::kOther;
      }
      if (text[i] == kEscape) {
        // This ESC may be the first half of ST; only the next byte can tell.
        if (i + 1 >= text.size()) {
          return Parse::kIncomplete;
        }
        if (text[i + 1] != '\\') {
          length = i;
          return Parse::kOther;
        }
        length = i + 2;
        return TakeOsc(text.substr(2, i - 2)) ? Parse::kReply : Parse::kOther;
      }
    }
    return text.size() < kMaxReply ? Parse::kIncomplete : Parse::kOther;
  }
  // Only the ESC is passed on here; Feed then takes the byte after it as an ordinary one.
  length = 1;
  return Parse::kOther;
}

void ReplyParser::Feed(std::string_view bytes) {
  pending_.append(bytes);
  size_t at = 0;
  while (at < pending_.size()) {
    if (pending_[at] != kEscape) {
      typed_ += pending_[at];
      ++at;
      continue;
    }
    size_t length = 0;
    const Parse parse = TryReply(std::string_view(pending_).substr(at), length);
    if (parse == Parse::kIncomplete) {
      break;
    }
    if (parse == Parse::kOther) {
      typed_.append(pending_, at, length);
    }
    at += length;
  }
  pending_.erase(0, at);
}

// A lone Escape key press ends up here, since one ESC byte could still begin a reply.
void ReplyParser::Finish() {
  typed_ += pending_;
  pending_.clear();
}
