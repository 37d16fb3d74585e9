/*
 * Pins the code page 437 tables from three sides: ten rows of glyphs are compared with text
 * written by hand, the code points are checked to be distinct and free of control characters, and
 * the UTF-8 entries are decoded and compared with the code point of the same index. The rows cover
 * 160 codes, so for the rest it is the decoding test that ties the UTF-8 to the code points.
 */
#include "codepage/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// `first` may be at most 240, or the loop would run past code 255.
std::string Row(int first) {
  std::string text;
  for (int code = first; code < first + 16; ++code) {
    text += cp437::kToUtf8[code].View();
  }
  return text;
}

TEST(Cp437, RowsShowTheAdaptersPictures) {
  struct Case {
    int first = 0;
    const char* expected = "";
  };
  // Written out from the glyphs, independently of the table.
  const Case cases[] = {
      {.first = 0x00, .expected = "\u2007☺☻♥♦♣♠•◘○◙♂♀♪♫☼"},
      {.first = 0x10, .expected = "►◄↕‼¶§▬↨↑↓→←∟↔▲▼"},
      {.first = 0x20, .expected = " !\"#$%&'()*+,-./"},
      {.first = 0x70, .expected = "pqrstuvwxyz{|}~⌂"},
      {.first = 0x80, .expected = "ÇüéâäàåçêëèïîìÄÅ"},
      {.first = 0xB0, .expected = "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"},
      {.first = 0xC0, .expected = "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"},
      {.first = 0xD0, .expected = "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"},
      {.first = 0xE0, .expected = "αßΓπΣσµτΦΘΩδ∞φε∩"},
      {.first = 0xF0, .expected = "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Row(c.first), c.expected);
  }
}

TEST(Cp437, EveryCodeHasItsOwnPrintableCharacter) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const char32_t c = cp437::kToUnicode[code];
    // insert() reports false for a value already in the set, so the message names the later code
    // of a duplicate pair.
    EXPECT_TRUE(seen.insert(c).second)
        << "code " << code << " repeats U+" << std::hex << static_cast<uint32_t>(c);
    // Nothing a terminal would take as a control.
    EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "code " << code;
  }
  EXPECT_EQ(seen.size(), 256U);
}

TEST(Cp437, Utf8MatchesTheCodePoint) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const std::string_view bytes = cp437::kToUtf8[code].View();
    // Decode by hand.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    char32_t decoded = 0;
    if (bytes.size() == 1) {
      decoded = lead;
    } else if (bytes.size() == 2) {
      // Two bytes carry 5 + 6 bits: C3 87 gives (0x03 << 6) | 0x07 = 0xC7, the letter Ç.
      decoded = ((lead & 0x1F) << 6) | (bytes[1] & 0x3F);
    } else {
      // Three bytes carry 4 + 6 + 6 bits: E2 96 91 gives 0x2000 | 0x580 | 0x11 = 0x2591, the light
      // shade.
      ASSERT_EQ(bytes.size(), 3U);
      decoded = ((lead & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
    }
    EXPECT_EQ(static_cast<uint32_t>(decoded), static_cast<uint32_t>(cp437::kToUnicode[code]));
  }
}

}  // namespace
