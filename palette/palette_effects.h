#pragma once

// The palette effects: the only module that touches the colour palette. It drives DAC
// registers 1-64 through ports 0x3C8/0x3C9, writing the index afresh before every
// register, and never reads the DAC. The reference colours are ReferencePalette unless a
// board's own palette stands in for them while its advert is up; one whose colour 0 is not
// black brings register 0 (colour 0 and the border) into every operation.

#include <array>
#include <cstdint>

struct RgbTriple {
  uint8_t red = 0;  // DAC intensities 0-63
  uint8_t green = 0;
  uint8_t blue = 0;

  friend constexpr bool operator==(const RgbTriple&, const RgbTriple&) = default;
};

constexpr int kPaletteEntries = 66;
using PaletteTable = std::array<RgbTriple, kPaletteEntries>;

// Entry 0 black, entries 1-64 the EGA's 64 colours (entry e is EGA colour e - 1), entry 65
// black. Register r is written from entry r + 1.
constexpr PaletteTable MakeReferencePalette() {
  PaletteTable table{};
  for (int e = 1; e <= 64; ++e) {
    const int k = e - 1;
    table[e] = RgbTriple{static_cast<uint8_t>(42 * ((k >> 2) & 1) + 21 * ((k >> 5) & 1)),
                         static_cast<uint8_t>(42 * ((k >> 1) & 1) + 21 * ((k >> 4) & 1)),
                         static_cast<uint8_t>(42 * (k & 1) + 21 * ((k >> 3) & 1))};
  }
  return table;
}
inline constexpr PaletteTable ReferencePalette = MakeReferencePalette();

// The fades' working copy: all zero at start, left black by FadeOut.
extern PaletteTable WorkingPalette;

// Makes `table` the reference colours of every operation from now on (ReferencePalette is
// the usual one); the DAC is not touched. The table is kept by reference.
void UseAsReference(const PaletteTable& table);

void SetReferencePalette();
void PaletteToWhite();
void PaletteToBlack();
void FadeOut(uint16_t delay_ms);
void FadeIn(uint16_t delay_ms);

// The module's start-up: writes the reference palette once.
void PaletteStartUp();
// Module state as a fresh load of the program has it.
void ResetPaletteEffects();
