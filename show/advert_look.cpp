// A board palette maps text colour c onto the DAC register the attribute controller sends
// it to; every other register keeps its reference colour.

#include "show/advert_look.h"

#include <cstring>

#include "palette/palette_effects.h"
#include "pc/pc.h"
#include "pc/video_bios.h"
#include "show/board_block.h"

namespace {

struct LookState {
  bool blink_off = false;
  bool font_shown = false;
};
LookState state;

// Written whole before each use, so it needs no reset.
PaletteTable board_palette;

}  // namespace

void PutAdvertLook() {
  if (kBoard.Has(board_block::kIceColours)) {
    video::SetBlink(false);
    state.blink_off = true;
  }
  if (kBoard.Has(board_block::kOwnPalette)) {
    board_palette = ReferencePalette;
    const uint8_t* colour = kBoard.palette.data();
    for (const uint8_t dac_register : kTextColourRegister) {
      std::memcpy(&board_palette[dac_register + 1u], colour, sizeof(RgbTriple));
      colour += sizeof(RgbTriple);
    }
    UseAsReference(board_palette);
  }
  const uint8_t character_height = *pc::Memory(Segment::kBiosData, BiosData::kCharacterHeight);
  if (kBoard.Has(board_block::kOwnFont) && character_height == board_block::kFontHeight) {
    video::ShowFont(kAdvertFontBlock);
    state.font_shown = true;
  }
}

void TakeBackAdvertLook() {
  if (state.font_shown) {
    video::ShowFont(0);
  }
  if (state.blink_off) {
    video::SetBlink(true);
  }
  UseAsReference(ReferencePalette);
  ResetAdvertLook();
}

void ResetAdvertLook() {
  state = LookState{};
}
