// The VGA DAC takes a register number on its write-index port and then red, green and
// blue on its data port, keeping the low six bits of each byte. The effects write the
// index before every register rather than trusting the DAC's auto-increment, and pace
// the fades by the console's wait alone (no retrace sync).

#include "palette/palette_effects.h"

#include "pc/pc.h"
#include "pc/ports.h"

PaletteTable WorkingPalette{};

namespace {

constexpr int kLastRegister = 64;
constexpr uint8_t kFullByte = 255;  // the DAC keeps 63 of it

// The reference colours in force; a board's table lives as long as the program.
const PaletteTable* reference = &ReferencePalette;
int first_register = 1;

void WriteRegister(int dac_register, uint8_t red, uint8_t green, uint8_t blue) {
  pc::OutPort(Port::kDacWriteIndex, static_cast<uint8_t>(dac_register));
  pc::OutPort(Port::kDacData, red);
  pc::OutPort(Port::kDacData, green);
  pc::OutPort(Port::kDacData, blue);
}

void WriteFromTable(const PaletteTable& table) {
  for (int r = first_register; r <= kLastRegister; ++r) {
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

void UseAsReference(const PaletteTable& table) {
  reference = &table;
  // Register 0 is colour 0 of the text: left alone while it is black, as a VGA sets it.
  first_register = table[1] == RgbTriple{} ? 1 : 0;
}

void SetReferencePalette() {
  WriteFromTable(*reference);
}

void PaletteToWhite() {
  for (int r = first_register; r <= kLastRegister; ++r) {
    WriteRegister(r, kFullByte, kFullByte, kFullByte);
  }
}

void PaletteToBlack() {
  for (int r = first_register; r <= kLastRegister; ++r) {
    WriteRegister(r, 0, 0, 0);
  }
}

void FadeOut(uint16_t delay_ms) {
  WorkingPalette = *reference;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int r = first_register; r <= kLastRegister; ++r) {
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
    for (int r = first_register; r <= kLastRegister; ++r) {
      RgbTriple& w = WorkingPalette[r + 1];
      const RgbTriple& target = (*reference)[r + 1];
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
  UseAsReference(ReferencePalette);
}
