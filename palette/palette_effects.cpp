// The VGA DAC takes a register number on its write-index port and then red, green and
// blue on its data port, keeping the low six bits of each byte. The effects write the
// index before every register rather than trusting the DAC's auto-increment, and pace
// the fades by the console's wait alone (no retrace sync).

#include "palette/palette_effects.h"

#include "pc/pc.h"
#include "pc/ports.h"

PaletteTable WorkingPalette{};

namespace {

constexpr int kFirstRegister = 1;
constexpr int kLastRegister = 64;
constexpr uint8_t kFullByte = 255;  // the DAC keeps 63 of it

void WriteRegister(int dac_register, uint8_t red, uint8_t green, uint8_t blue) {
  pc::OutPort(Port::kDacWriteIndex, static_cast<uint8_t>(dac_register));
  pc::OutPort(Port::kDacData, red);
  pc::OutPort(Port::kDacData, green);
  pc::OutPort(Port::kDacData, blue);
}

void WriteFromTable(const PaletteTable& table) {
  for (int r = kFirstRegister; r <= kLastRegister; ++r) {
    const RgbTriple& entry = table[r + 1];
    WriteRegister(r, entry.red, entry.green, entry.blue);
  }
}

void StepDown(uint8_t& component, bool& changed) {
  if (component > 0) {
    --component;
    changed = true;
  }
}

void StepUp(uint8_t& component, uint8_t target, bool& changed) {
  if (component < target) {
    ++component;
    changed = true;
  }
}

}  // namespace

void SetReferencePalette() {
  WriteFromTable(ReferencePalette);
}

void PaletteToWhite() {
  for (int r = kFirstRegister; r <= kLastRegister; ++r) {
    WriteRegister(r, kFullByte, kFullByte, kFullByte);
  }
}

void PaletteToBlack() {
  for (int r = kFirstRegister; r <= kLastRegister; ++r) {
    WriteRegister(r, 0, 0, 0);
  }
}

void FadeOut(uint16_t delay_ms) {
  WorkingPalette = ReferencePalette;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int r = kFirstRegister; r <= kLastRegister; ++r) {
      RgbTriple& w = WorkingPalette[r + 1];
      StepDown(w.red, changed);
      StepDown(w.green, changed);
      StepDown(w.blue, changed);
      WriteRegister(r, w.red, w.green, w.blue);
    }
    if (changed) {
      console::Wait(delay_ms);
    }
  }
}

void FadeIn(uint16_t delay_ms) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (int r = kFirstRegister; r <= kLastRegister; ++r) {
      RgbTriple& w = WorkingPalette[r + 1];
      const RgbTriple& target = ReferencePalette[r + 1];
      StepUp(w.red, target.red, changed);
      StepUp(w.green, target.green, changed);
      StepUp(w.blue, target.blue, changed);
      WriteRegister(r, w.red, w.green, w.blue);
    }
    if (changed) {
      console::Wait(delay_ms);
    }
  }
}

void PaletteStartUp() {
  SetReferencePalette();
}

void ResetPaletteEffects() {
  WorkingPalette = PaletteTable{};
}
