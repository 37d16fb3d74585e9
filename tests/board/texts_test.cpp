// The board's texts: UTF-8 as the sysop types it, into code page 437 as the show prints it.

#include "board/board_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/board/expect_refusal.h"

namespace {

// Checks the two steps from a sysop's typing to the show's strings: ToCodePage437 turns one UTF-8
// text into single-byte codes, and ReadTextsFile takes a whole texts file apart into two message
// halves and a closing line. Results are compared as bytes or as ShortString values. Refusals are
// compared by their full message, since the place named in it is what lets a sysop find the
// mistake.
std::vector<uint8_t> Codes(const ShortString& text) {
  return std::vector<uint8_t>(text.Data(), text.Data() + text.Length());
}

TEST(BoardTexts, Utf8BecomesCodePage437) {
  EXPECT_EQ(Codes(ToCodePage437("Caf\u00e9 \u2591\u2592\u2593\u2588 \u263a \u00a3", "t")),
            (std::vector<uint8_t>{'C', 'a', 'f', 0x82, ' ', 0xB0, 0xB1, 0xB2, 0xDB, ' ', 0x01, ' ',
                                  0x9C}));
  EXPECT_EQ(ToCodePage437("", "t").Length(), 0);
  // 255 characters is the longest text that passes; the refusals below try 256.
  EXPECT_EQ(ToCodePage437(std::string(255, 'x'), "t").Length(), 255);
}

TEST(BoardTexts, RefusesWhatCodePage437CannotHoldNamingWhere) {
  struct Refusal {
    const char* name = "";
    std::string text;
    // Zero means no line is known, and the message then starts at the column, as in the tab case.
    int line = 0;
    std::string message;
  };
  // The malformed cases break UTF-8 in different ways: 0xC3 needs a continuation byte and gets
  // "(", 0xC0 0xAF spells "/" in two bytes where one is required, and 0xE2 0x96 stops before its
  // third byte. The column is where the bad sequence starts.
  const Refusal refusals[] = {
      {.name = "no CP437 form",
       .text = "ab\u20ac",
       .line = 3,
       .message = "texts.txt: line 3, column 3: the character '\u20ac' (U+20AC) has no form in "
                  "code page 437"},
      {.name = "a tab",
       .text = "a\tb",
       .message = "texts.txt: column 2: the character (U+0009) has no form in code page 437"},
      {.name = "not UTF-8",
       .text = "ok\xC3(",
       .line = 1,
       .message = "texts.txt: line 1, column 3: the bytes there are not UTF-8"},
      {.name = "an overlong form",
       .text = "\xC0\xAF",
       .message = "texts.txt: column 1: the bytes there are not UTF-8"},
      {.name = "cut at the end",
       .text = "\xE2\x96",
       .message = "texts.txt: column 1: the bytes there are not UTF-8"},
      {.name = "too long",
       .text = std::string(256, 'x'),
       .line = 2,
       .message = "texts.txt: line 2: the text is 256 characters long; the show holds at most 255"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ExpectRefusal([&] { ToCodePage437(r.text, "texts.txt", r.line); }, r.message);
  }
}

TEST(BoardTexts, TextsFileSplitsTheMessageWhereItSays) {
  // Quotes keep the outer spaces, which count towards the split: four characters are two spaces
  // and "Di". The unquoted closing is trimmed, and the carriage return is dropped.
  const BoardTexts texts = ReadTextsFile(
      "# a comment\n\nmessage: \"  Dial in tonight.  \"\r\nsplit: 4\nclosing:   See you.  \n",
      "texts.txt");
  EXPECT_EQ(texts.message_first, ShortString("  Di"));
  EXPECT_EQ(texts.message_second, ShortString("al in tonight.  "));
  EXPECT_EQ(texts.closing, ShortString("See you."));

  // A byte order mark must not become part of the first key. Without a split line the first half
  // takes the odd character: 5 gives 3 and 2.
  const BoardTexts halves = ReadTextsFile("\xEF\xBB\xBFmessage: abcde\nclosing: x\n", "texts.txt");
  EXPECT_EQ(halves.message_first, ShortString("abc"));
  EXPECT_EQ(halves.message_second, ShortString("de"));
}

TEST(BoardTexts, TextsFileRefusals) {
  struct Refusal {
    const char* name = "";
    std::string file;
    std::string message;
  };
  // Faults in a line come before missing keys: "mesage: x" lacks both texts, yet the unknown key
  // is reported. Blank lines count in the numbering. The split is checked against the message's
  // length, so 4 fails for "abc", and a lone quote cannot close itself.
  const Refusal refusals[] = {
      {.name = "no message", .file = "closing: x\n", .message = "t: no \"message:\" line"},
      {.name = "no closing", .file = "message: x\n", .message = "t: no \"closing:\" line"},
      {.name = "unknown key",
       .file = "mesage: x\n",
       .message = "t: line 1: unknown key \"mesage\" (message, split, closing)"},
      {.name = "no colon",
       .file = "\nmessage x\n",
       .message = "t: line 2: expected \"key: value\""},
      {.name = "twice",
       .file = "closing: a\nclosing: b\n",
       .message = "t: line 2: \"closing\" is given twice"},
      {.name = "split past the message",
       .file = "message: abc\nsplit: 4\nclosing: x\n",
       .message = "t: split 4 is outside the message's 3 characters"},
      {.name = "an unclosed quote",
       .file = "message: \"abc\nclosing: x\n",
       .message = "t: line 1: the quote that opens the message is never closed"},
      {.name = "a lone quote",
       .file = "message: abc\nclosing: \"\n",
       .message = "t: line 2: the quote that opens the closing is never closed"},
      {.name = "split not a number",
       .file = "message: abc\nsplit: two\nclosing: x\n",
       .message = "t: line 2: split must be a number of characters"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ExpectRefusal([&] { ReadTextsFile(r.file, "t"); }, r.message);
  }
}

}  // namespace
