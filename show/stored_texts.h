#pragma once

// The four texts the program keeps only scrambled. The variable's name is scrambled at
// compile time, so its plain wording never reaches the executable; the board's texts come
// scrambled in its block. Each text is unscrambled just before use.

#include "pc/short_string.h"
#include "screen/unscramble.h"
#include "show/board_block.h"

// Names the environment variable whose value, when there is one, sends the music to the
// Sound Blaster.
inline constexpr ShortString kSoundVariableName = Scramble("BLASTER");
static_assert(kSoundVariableName.Length() == 7);

// The scrolling message, in two halves joined at run time, and the line printed where the
// user's cursor was once the screen is back.
inline constexpr const ShortString& kMessageFirstHalf = kBoard.message_first;
inline constexpr const ShortString& kMessageSecondHalf = kBoard.message_second;
inline constexpr const ShortString& kClosingLine = kBoard.closing;
