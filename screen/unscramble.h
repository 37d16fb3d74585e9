#pragma once

// The program keeps some texts only scrambled: every character code shifted by one amount
// that depends on the text's length alone. Texts are scrambled before they reach the
// program (at compile time, or by bbsad-make), so it holds no plain copy.

#include <cstdint>

#include "pc/short_string.h"

// The shift for a text of `length` characters (only its value modulo 256 matters).
constexpr uint8_t ShiftForLength(int length) {
  return static_cast<uint8_t>(length * 7 + 13);
}

ShortString Unscramble(ShortString stored);

// The stored form of a plain text: the inverse of Unscramble. The program never runs it;
// the build and bbsad-make do.
constexpr ShortString ScrambleText(ShortString plain) {
  const uint8_t shift = ShiftForLength(plain.Length());
  for (int i = 0; i < plain.Length(); ++i) {
    plain.Set(i, static_cast<uint8_t>(plain[i] + shift));
  }
  return plain;
}

template <int N>
consteval ShortString Scramble(const char (&plain)[N]) {
  return ScrambleText(ShortString(plain));
}
