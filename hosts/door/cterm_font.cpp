/*
 * Turns a font into the escape strings that load it into a CTerm slot and make that slot the shown
 * font; the load has to go out before the selection.
 */
#include "hosts/door/cterm_font.h"

#include <array>
#include <cstdint>

void AppendCtermFontLoad(const LoadedFont& font, int slot, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<uint8_t, LoadedFont::kGlyphs * cterm_font::kLines> bytes{};
  for (int glyph = 0; glyph < LoadedFont::kGlyphs; ++glyph) {
    for (int line = 0; line < cterm_font::kLines; ++line) {
      bytes[static_cast<std::size_t>(glyph * cterm_font::kLines + line)] =
          font.Row(static_cast<uint8_t>(glyph), line);
    }
  }
  out += "\x1bPCTerm:Font:" + std::to_string(slot) + ':';
  // 4,096 bytes make 1,365 triples and one byte over, which the code after the loop relies on.
  static_assert(std::tuple_size_v<decltype(bytes)> % 3 == 1);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // Its 8 bits fill two digits, the second padded with zero bits: 0xFF gives 63 and 48, written
  // "/w==".
  const uint32_t v = static_cast<uint32_t>(bytes[i] << 16);  // the one byte left
  out += kDigits[v >> 18];
  out += kDigits[(v >> 12) & 63];
  out += "==\x1b\\";
}

void AppendCtermFontSelect(int slot, std::string& out) {
  out += "\x1b[0;" + std::to_string(slot) + " D";
}
