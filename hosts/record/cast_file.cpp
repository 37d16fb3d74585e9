/*
 * Turns a recording's terminal events into asciicast text. CastText writes the header line, then
 * walks the events in their stored order and passes the bytes of each through JsonString, which
 * steps over them one UTF-8 sequence at a time with Utf8Length.
 */
#include "hosts/record/cast_file.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence starting at `at`, 0 when there is none.
size_t Utf8Length(std::string_view bytes, size_t at) {
  const auto lead = static_cast<uint8_t>(bytes[at]);
  // The lead byte's top bits give the length: 0xE2 is 1110 0010, so three bytes. A stray
  // continuation byte such as 0x82 matches no case and gives 0.
  const size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
  if (length == 0 || at + length > bytes.size()) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<uint8_t>(bytes[at + i]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (size_t at = 0; at < bytes.size();) {
    const char c = bytes[at];
    const size_t length = Utf8Length(bytes, at);
    // Only one byte is skipped, so reading resumes at the next: E2 82 41 gives two U+FFFD and then
    // "A".
    if (length == 0) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(bytes.substr(at, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
    at += length;
  }
  out += '"';
  return out;
}

std::string CastText(const ShowRecording& recording) {
  std::string text =
      "{\"version\": 2, \"width\": 80, \"height\": 25, \"title\": " + JsonString(cast::kTitle) +
      ", \"env\": {\"TERM\": \"xterm-256color\", \"SHELL\": \"/bin/sh\"}}\n";
  for (const CastEvent& event : recording.cast) {
    char time[32];
    // The fraction is padded to six digits: 1,000,042 us must read 1.000042, not 1.42.
    std::snprintf(time, sizeof time, "%" PRIu64 ".%06" PRIu64, event.time_us / 1'000'000,
                  event.time_us % 1'000'000);
    text += '[';
    text += time;
    text += ", \"o\", ";
    text += JsonString(event.bytes);
    text += "]\n";
  }
  return text;
}
