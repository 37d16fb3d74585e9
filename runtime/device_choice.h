#pragma once

// The module-player kit's choice of output device: of the sixteen it numbers, the one asked
// for when it is present, otherwise the next present one, wrapping from 15 to 0, at worst
// the silent output 15, which is always there. Only the low byte of the number counts, and
// a number past the last device wraps round to the first.

#include <cstdint>

#include "pc/pc.h"

namespace rt {

constexpr int kPlayerDevices = 16;

// `present` holds kPlayerDevices entries.
constexpr uint16_t ChooseDevice(uint16_t asked, const bool* present) {
  uint16_t chosen = asked & 0xFF;
  if (chosen >= kPlayerDevices) {
    chosen = 0;
  }
  while (!present[chosen] && chosen != Player::kDeviceSilent) {
    chosen = static_cast<uint16_t>((chosen + 1) % kPlayerDevices);
  }
  return chosen;
}

}  // namespace rt
