#pragma once

// The advert's own look, as its art asks for it: iCE colours (attribute bit 7 a bright
// background instead of blink), the board's 16 colours and its 8x16 font. It is put in force
// once the user's screen has faded to black and taken back before that screen returns, so
// the user's screen is never shown in it.

#include <cstdint>

// The font block the board's font is loaded into, unseen, while the module is copied out
// (the program file is open then). Block 0, the user's font, is never written.
constexpr uint8_t kAdvertFontBlock = 1;

// Blinking off for iCE art, the board's palette as the reference colours, the board's font
// shown where the screen has 16-line characters.
void PutAdvertLook();
// The user's font block, blinking and the standard reference colours again, as far as they
// were changed.
void TakeBackAdvertLook();

// Module state as a fresh load of the program has it.
void ResetAdvertLook();
