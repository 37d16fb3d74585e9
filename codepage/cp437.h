#pragma once

// Code page 437 as the VGA's character generator draws it: every one of the 256 codes is a
// picture, the control codes 0x01-0x1F included (smileys, card suits, arrows) and 0x7F the
// house. The table gives each code its Unicode character, and its UTF-8 bytes for output.
//
// Code 0x00 draws as a blank cell like 0x20 and 0xFF; it is given FIGURE SPACE so that the
// three blanks stay distinct characters (a terminal shows all three as a blank).

#include <array>
#include <cstdint>
#include <string_view>

namespace cp437 {

namespace detail {

// 0x00-0x1F.
constexpr std::array<char32_t, 32> kLow = {
    0x2007, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t kHouse = 0x2302;  // 0x7F

// 0x80-0xFF.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

constexpr std::array<char32_t, 256> BuildTable() {
  std::array<char32_t, 256> table{};
  for (int code = 0; code < 256; ++code) {
    if (code < 0x20) {
      table[code] = kLow[code];
    } else if (code < 0x7F) {
      table[code] = static_cast<char32_t>(code);  // printable ASCII is itself
    } else if (code == 0x7F) {
      table[code] = kHouse;
    } else {
      table[code] = kHigh[code - 0x80];
    }
  }
  return table;
}

}  // namespace detail

constexpr std::array<char32_t, 256> kToUnicode = detail::BuildTable();

// A character's UTF-8 form: at most three bytes for everything in the table.
struct Utf8 {
  std::array<char, 4> bytes{};
  uint8_t length = 0;

  constexpr std::string_view View() const { return {bytes.data(), length}; }
};

constexpr Utf8 EncodeUtf8(char32_t c) {
  Utf8 out;
  if (c < 0x80) {
    out.bytes[0] = static_cast<char>(c);
    out.length = 1;
  } else if (c < 0x800) {
    out.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    out.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    out.length = 2;
  } else if (c < 0x10000) {
    out.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    out.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    out.length = 3;
  } else {
    out.bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    out.bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out.bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out.bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    out.length = 4;
  }
  return out;
}

constexpr std::array<Utf8, 256> BuildUtf8Table() {
  std::array<Utf8, 256> table{};
  for (int code = 0; code < 256; ++code) {
    table[code] = EncodeUtf8(kToUnicode[code]);
  }
  return table;
}

constexpr std::array<Utf8, 256> kToUtf8 = BuildUtf8Table();

// The code whose picture is `c`, or -1 when code page 437 has none. Plain spaces come back as
// 0x20, the no-break space as 0xFF.
constexpr int FromUnicode(char32_t c) {
  for (int code = 0; code < 256; ++code) {
    if (kToUnicode[code] == c) {
      return code;
    }
  }
  return -1;
}

}  // namespace cp437
