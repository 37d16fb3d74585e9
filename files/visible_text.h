#pragma once

// Text from files and from other programs, fit to be printed on a user's terminal: a
// control byte in it must not retitle the window, move the cursor, clear the screen or
// write the clipboard. Printable ASCII and well-formed UTF-8 of printable characters pass;
// every other byte, the C1 controls in either form and the characters that reorder text
// among them, is shown as \xNN.

#include <cstdint>
#include <string>
#include <string_view>

namespace visible_text {

inline std::string Visible(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](uint8_t byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead >= 0x20 && lead < 0x7F) {
      out += static_cast<char>(lead);
      ++at;
      continue;
    }
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                                                              : 0;
    uint32_t code = length == 4 ? lead & 0x07u : length == 3 ? lead & 0x0Fu : lead & 0x1Fu;
    bool whole = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; whole && i < length; ++i) {
      const auto next = static_cast<uint8_t>(text[at + i]);
      whole = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past Unicode's end are no characters; C1
    // controls and the bidirectional overrides and isolates would act, not show.
    const bool shown = whole && code >= 0xA0 && !(length == 3 && code < 0x800) &&
                       !(length == 4 && code < 0x10000) && !(code >= 0xD800 && code <= 0xDFFF) &&
                       code <= 0x10FFFF && !(code >= 0x202A && code <= 0x202E) &&
                       !(code >= 0x2066 && code <= 0x2069) && code != 0x2028 && code != 0x2029;
    if (shown) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      escape(lead);
      ++at;
    }
  }
  return out;
}

}  // namespace visible_text
