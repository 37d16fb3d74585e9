#pragma once

// The I/O ports the program writes and the machine listens on: the VGA DAC's.

#include <cstdint>

namespace Port {
constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
}  // namespace Port
