#pragma once

// The four texts the program keeps only scrambled. Scramble runs at compile time, so the
// plain wording never reaches the executable; each text is unscrambled just before use.

#include "platform/short_string.h"
#include "screen/unscramble.h"

// Names the environment variable whose value, when there is one, sends the music to the
// Sound Blaster.
inline constexpr ShortString kSoundVariableName = Scramble("BLASTER");

// The scrolling message, in two halves joined at run time.
inline constexpr ShortString kMessageFirstHalf = Scramble(
    "Dial in tonight: thousands of files, busy message bases, online games and a sysop who "
    "answers mail.");
inline constexpr ShortString kMessageSecondHalf =
    Scramble("   New users welcome: leave a note and get access same day.   ");

// Printed where the user's cursor was once the screen is back.
inline constexpr ShortString kClosingLine = Scramble("Thanks for watching. Call us tonight!");

static_assert(kSoundVariableName.Length() == 7);
static_assert(kMessageFirstHalf.Length() == 99);
static_assert(kMessageSecondHalf.Length() == 62);
static_assert(kClosingLine.Length() == 37);
