#pragma once

#include "pc/short_string.h"

// Scrolls `message` right to left along row 22 (columns 1-79) until a key is waiting,
// then wipes the row from both ends and returns; the key stays unread.
void ScrollMessage(ShortString message);
