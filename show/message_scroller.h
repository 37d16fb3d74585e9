#pragma once

#include <cstdint>

#include "pc/short_string.h"

// The advert's row the message scrolls along, which a board's art leaves empty.
constexpr uint8_t kMessageRow = 22;

// Scrolls `message` right to left along row kMessageRow (columns 1-79) until a key is
// waiting, then wipes the row from both ends and returns; the key stays unread.
void ScrollMessage(ShortString message);
