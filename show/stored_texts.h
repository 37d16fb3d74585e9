#pragma once

// The four texts the program keeps only scrambled. Scramble runs at compile time, so the
// plain wording never reaches the executable; each text is unscrambled just before use.

#include "pc/short_string.h"
#include "screen/unscramble.h"

// Names the environment variable whose value, when there is one, sends the music to the
// Sound Blaster.
inline constexpr ShortString kSoundVariableName = Scramble("BLASTER");

// The scrolling message, in two halves joined at run time.
inline constexpr ShortString kMessageFirstHalf = Scramble(
    "Moonshell BBS, a Reef Guild member board: new demos, tracker music and ANSI art every "
    "single night.");
inline constexpr ShortString kMessageSecondHalf =
    Scramble("   Ask a member for the system password, then dial 555-0142.  ");

// Printed where the user's cursor was once the screen is back.
inline constexpr ShortString kClosingLine = Scramble("Thanks for watching - call Moonshell!");

static_assert(kSoundVariableName.Length() == 7);
static_assert(kMessageFirstHalf.Length() == 99);
static_assert(kMessageSecondHalf.Length() == 62);
static_assert(kClosingLine.Length() == 37);
