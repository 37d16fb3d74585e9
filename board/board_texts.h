#pragma once

// The board's words, written by the sysop in UTF-8 and stored in code page 437: the
// scrolling message and the closing line. The texts file holds one "key: value" a line;
// '#' starts a comment line, and a value in double quotes keeps its outer blanks.
//
//   message: the whole scrolling message (at most 255 characters: the show scrolls no more)
//   split:   optional, how many of its characters make the first stored half (default half)
//   closing: the line printed where the user's cursor was (at most 255 characters)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/short_string.h"

// `text` turned into code page 437. A character with no form there, bytes that are not
// UTF-8 or a text longer than 255 characters throw BoardError naming `where`, and the line
// when `line` is given, and the column counted from `first_column` for the text's first
// character.
ShortString ToCodePage437(std::string_view text,
                          const std::string& where,
                          int line = 0,
                          int first_column = 1);

struct BoardTexts {
  ShortString message_first;
  ShortString message_second;
  ShortString closing;
};

// The message split into its stored halves: `split` characters first, or half (rounded up).
BoardTexts SplitMessage(const ShortString& message,
                        std::optional<int> split,
                        const ShortString& closing,
                        const std::string& where);

// Reads a texts file's contents; `name` is the file's name for the messages.
BoardTexts ReadTextsFile(std::string_view contents, const std::string& name);
