#pragma once

// The program keeps some texts only scrambled: every character code shifted by one amount
// that depends on the text's length alone. The program scrambles only at compile time, so
// it holds the scrambled forms and no plain copy; tools that prepare texts for it scramble
// with the same rule at run time.

#include <cstdint>

#include "pc/short_string.h"

// The shift for a text of `length` characters (only its value modulo 256 matters). It is
// odd, so never a multiple of 256: no length leaves a text as it is.
constexpr uint8_t ShiftForLength(int length) {
  return static_cast<uint8_t>(length * 14 + 13);
}

ShortString Unscramble(ShortString stored);

// The preparing rule: what Unscramble turns back into `plain`.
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
