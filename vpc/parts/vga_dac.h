#pragma once

// The VGA's DAC: 256 colour registers of three 6-bit intensities. Writing port 0x3C8 sets
// the write index and restarts the red-green-blue cycle; each byte written to port 0x3C9
// lands in the next component, keeping only its low six bits, and after blue the index
// advances by one (wrapping from 255 to 0). Port 0x3C7 sets the read index the same way,
// and reads of 0x3C9 step through it.
//
// In the 16-colour text modes the attribute controller sends text colour c to DAC
// register kTextColourRegister[c]; the DAC's output is what the monitor shows.

#include <array>
#include <cstdint>

#include "pc/video_bios.h"

struct DacColour {
  uint8_t red = 0;  // 0-63 each
  uint8_t green = 0;
  uint8_t blue = 0;

  friend constexpr bool operator==(const DacColour&, const DacColour&) = default;
};

// A DAC intensity as the 8 bits a monitor's full scale is given in, rounded: 21 -> 85,
// 42 -> 170, 63 -> 255.
constexpr uint8_t DacIntensityTo8Bits(uint8_t value) {
  return static_cast<uint8_t>(((value & 0x3F) * 255 + 31) / 63);
}

// The EGA's 64 colours as a VGA loads them into DAC registers 0-63 for the text modes:
// two bits per primary, the high bit worth 42 and the low bit 21.
constexpr DacColour EgaColour(int k) {
  return DacColour{static_cast<uint8_t>(42 * ((k >> 2) & 1) + 21 * ((k >> 5) & 1)),
                   static_cast<uint8_t>(42 * ((k >> 1) & 1) + 21 * ((k >> 4) & 1)),
                   static_cast<uint8_t>(42 * (k & 1) + 21 * ((k >> 3) & 1))};
}

class VgaDac {
 public:
  static constexpr int kRegisters = 256;

  VgaDac() { Reset(); }

  // Power-on contents after the BIOS has set a colour text mode: registers 0-63 hold the
  // EGA colours, 64-255 black; both indices 0.
  void Reset();

  void WritePort(uint16_t port, uint8_t value);
  uint8_t ReadPort(uint16_t port);

  const DacColour& Register(int index) const { return registers_[index]; }
  void SetRegister(int index, DacColour colour) { registers_[index] = colour; }
  // What the monitor shows for text colour 0-15.
  const DacColour& TextColour(int colour) const {
    return registers_[kTextColourRegister[colour & 0x0F]];
  }

  uint8_t WriteIndex() const { return write_index_; }

 private:
  std::array<DacColour, kRegisters> registers_{};
  uint8_t write_index_ = 0;
  uint8_t write_component_ = 0;  // 0 red, 1 green, 2 blue
  uint8_t read_index_ = 0;
  uint8_t read_component_ = 0;
};
