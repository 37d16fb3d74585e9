/*
 * Subtracts the length-derived shift from each character of a by-value copy, wrapping negative
 * codes into 0-255.
 */
#include "screen/unscramble.h"

ShortString Unscramble(ShortString stored) {
  const int shift = ShiftForLength(stored.Length());
  for (int i = 0; i < stored.Length(); ++i) {
    int code = stored[i] - shift;
    if (code < 0) {
      code += 256;
    }
    stored.Set(i, static_cast<uint8_t>(code));
  }
  return stored;
}
