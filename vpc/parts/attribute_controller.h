#pragma once

// The VGA's attribute controller, the stage between a cell's attribute and the DAC. Of its
// registers the one that matters here is the mode control register (index 10h):
//
//   bit   7          6        5          4    3             2              1     0
//         P5:4 sel.  8-bit    pixel pan  -    blink enable  line graphics  mono  graphics
//
// With blink enable set, as the BIOS sets every text mode, attribute bit 7 blinks the cell;
// cleared, it is the fourth bit of the background colour (the art scene's "iCE colours").
// Line graphics make the ninth dot of characters 0xC0-0xDF repeat the eighth.

#include <cstdint>

struct AttributeController {
  static constexpr uint8_t kBlinkEnable = 0x08;
  static constexpr uint8_t kLineGraphics = 0x04;
  static constexpr uint8_t kTextModeControl = kBlinkEnable | kLineGraphics;

  uint8_t mode_control = kTextModeControl;

  constexpr bool BlinkEnabled() const { return (mode_control & kBlinkEnable) != 0; }
  constexpr void SetBlinkEnabled(bool on) {
    mode_control =
        static_cast<uint8_t>(on ? mode_control | kBlinkEnable : mode_control & ~kBlinkEnable);
  }
  void Reset() { mode_control = kTextModeControl; }
};
