#pragma once

// The program keeps some texts only scrambled: every character code shifted by one amount
// that depends on the text's length alone. Scramble runs only at compile time, so the
// program holds the scrambled forms and no plain copy.

#include <cstdint>

#include "pc/short_string.h"

// The shift for a text of `length` characters (only its value modulo 256 matters).
constexpr uint8_t ShiftForLength(int length) {
  return static_cast<uint8_t>(length * 7 + 13);
}

ShortString Unscramble(ShortString stored);

template <int N>
consteval ShortString Scramble(const char (&plain)[N]) {
  ShortString stored(plain);
  const uint8_t shift = ShiftForLength(stored.Length());
  for (int i = 0; i < stored.Length(); ++i) {
    stored.Set(i, static_cast<uint8_t>(stored[i] + shift));
  }
  return stored;
}
