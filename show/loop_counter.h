#pragma once

// The show's 16-bit loop counter: the strobe counts its passes with it, and the message
// wipe reuses it afterwards. Its own header, so that the steps below the sequence reach it
// without reaching up to the sequence.

#include <cstdint>

inline uint16_t LoopCounter = 0;
