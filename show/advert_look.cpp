// A board palette maps text colour c onto the DAC register the attribute controller sends
// it to. The registers no text colour is sent to stay black while it is in force: nothing
// on a text screen shows them.

#include "show/advert_look.h"

#include <cstring>

#include "palette/palette_effects.h"
#include "pc/pc.h"
#include "pc/video_bios.h"
#include "show/board_block.h"

namespace {

bool font_shown = false;
// Written before its first use, the same every time, so it needs no reset.
PaletteTable board_palette;

// The advert's look when `advert`, the user's otherwise: the one place both are set.
void SetLook(bool advert) {
  if (kBoard.Has(board_block::kIceColours)) {
    video::SetBlink(!advert);
  }
  if (font_shown) {
    // The art's glyphs were drawn for 8-dot cells: a ninth dot would part them.
    video::ShowFont(advert ? kAdvertFontBlock : 0);
    video::SetEightDotCells(advert);
  }
  UseAsReference(advert && kBoard.Has(board_block::kOwnPalette) ? board_palette : ReferencePalette);
}

}  // namespace

void PutAdvertLook() {
  const uint8_t* colour = kBoard.palette.data();
  for (const uint8_t dac_register : kTextColourRegister) {
    std::memcpy(&board_palette[dac_register + 1u], colour, sizeof(RgbTriple));
    colour += sizeof(RgbTriple);
  }
  font_shown =
      kBoard.Has(board_block::kOwnFont) &&
      *pc::Memory(Segment::kBiosData, BiosData::kCharacterHeight) == board_block::kFontHeight;
  SetLook(true);
}

void TakeBackAdvertLook() {
  SetLook(false);
  font_shown = false;
}

void ResetAdvertLook() {
  font_shown = false;
}
