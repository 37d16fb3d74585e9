/*
 * Turns the sysop's UTF-8 words into code page 437 strings and splits the scrolling message into
 * its two stored halves. ReadTextsFile walks the file line by line, hands each text to
 * ToCodePage437 with its place in the file, and passes the results to SplitMessage once the last
 * line is read. Whatever cannot be used ends the work with a BoardError saying where it stands, so
 * a caller gets complete texts or none.
 */
#include "board/board_texts.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "board/board_error.h"
#include "codepage/cp437.h"

namespace {

std::string Position(const std::string& where, int line, int column) {
  std::string text = where + ":";
  if (line > 0) {
    text += " line " + std::to_string(line) + ",";
  }
  return text + " column " + std::to_string(column);
}

// One code point from `text` at `i`, advancing `i`; nullopt for bytes that are not UTF-8
// (overlong forms and surrogates included).
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& i) {
  // The caller must keep `i` below the text's size, as the lead byte is read unchecked. On nullopt
  // `i` stays where it was.
  const auto lead = static_cast<uint8_t>(text[i]);
  int extra = 0;
  char32_t c = 0;
  // The smallest value that needs this many bytes; anything below it is an overlong form. C0 80
  // decodes to 0, under 0x80, and is refused.
  char32_t least = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    c = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    c = lead & 0x07;
    least = 0x10000;
  } else {
    return std::nullopt;
  }
  // The last byte of the sequence sits at i + extra, so that index must exist before the loop
  // reads it.
  if (i + static_cast<std::size_t>(extra) >= text.size()) {
    return std::nullopt;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto next = static_cast<uint8_t>(text[i + static_cast<std::size_t>(k)]);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    c = c << 6 | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return c;
}

std::string CodePointName(char32_t c) {
  // The longest name, U+10FFFF, takes nine bytes with its terminator.
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  // Lines are cut at '\n', so a file with CRLF endings leaves a '\r' here; kept, it would hide a
  // closing quote from the test for one.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

ShortString ToCodePage437(std::string_view text,
                          const std::string& where,
                          int line,
                          int first_column) {
  std::vector<uint8_t> codes;
  std::size_t i = 0;
  int column = first_column;
  while (i < text.size()) {
    const std::optional<char32_t> c = NextCodePoint(text, i);
    if (!c) {
      throw BoardError(Position(where, line, column) + ": the bytes there are not UTF-8");
    }
    // Controls have pictures in the table, but a sysop typing a tab or a newline means
    // neither picture.
    const int code = *c < 0x20 || *c == 0x7F ? -1 : cp437::FromUnicode(*c);
    if (code < 0) {
      std::string shown;
      // A control is named by its number alone, since printing it could break up the one-line
      // message.
      if (*c >= 0x20 && *c != 0x7F) {
        shown = " '" + std::string(cp437::EncodeUtf8(*c).View()) + "'";
      }
      throw BoardError(Position(where, line, column) + ": the character" + shown + " (" +
                       CodePointName(*c) + ") has no form in code page 437");
    }
    codes.push_back(static_cast<uint8_t>(code));
    ++column;
  }
  // The length is measured in converted characters, not UTF-8 bytes: an é takes two bytes in the
  // file and counts once.
  if (codes.size() > static_cast<std::size_t>(ShortString::kMaxLength)) {
    throw BoardError(where + (line > 0 ? ": line " + std::to_string(line) : std::string()) +
                     ": the text is " + std::to_string(codes.size()) +
                     " characters long; the show holds at most 255");
  }
  return ShortString(codes.data(), codes.size());
}

BoardTexts SplitMessage(const ShortString& message,
                        std::optional<int> split,
                        const ShortString& closing,
                        const std::string& where) {
  // Without a split the first half takes the odd character: 5 characters give 3 and 2, an empty
  // message 0 and 0.
  const int first = split.value_or((message.Length() + 1) / 2);
  // Both ends are allowed and leave one half empty. The check also keeps the second half's length
  // from going negative, and it is what refuses a split of -1 from a texts file.
  if (first < 0 || first > message.Length()) {
    throw BoardError(where + ": split " + std::to_string(first) + " is outside the message's " +
                     std::to_string(message.Length()) + " characters");
  }
  return BoardTexts{.message_first = message.Copy(0, first),
                    .message_second = message.Copy(first, message.Length() - first),
                    .closing = closing};
}

BoardTexts ReadTextsFile(std::string_view contents, const std::string& name) {
  std::optional<ShortString> message;
  std::optional<ShortString> closing;
  std::optional<int> split;
  // Editors on other systems start a UTF-8 file with a byte order mark; it is no text.
  if (contents.substr(0, 3) == "\xEF\xBB\xBF") {
    contents.remove_prefix(3);
  }
  int line_number = 0;
  while (!contents.empty()) {
    const std::size_t end = contents.find('\n');
    const std::string_view raw = contents.substr(0, end);
    contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
    // Blank and comment lines are counted too, so the numbers in the messages match an editor's.
    ++line_number;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::string here = name + ": line " + std::to_string(line_number);
    // The first colon ends the key, so a text may hold colons of its own.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      throw BoardError(here + ": expected \"key: value\"");
    }
    const std::string_view key = Trim(line.substr(0, colon));
    std::string_view value = Trim(line.substr(colon + 1));
    if (!value.empty() && value.front() == '"') {
      // A quoted text keeps its blanks; one that starts with a quote is quoted whole.
      if (value.size() < 2 || value.back() != '"') {
        throw BoardError(here + ": the quote that opens the " + std::string(key) +
                         " is never closed");
      }
      value = value.substr(1, value.size() - 2);
    }
    // The column an editor shows: characters, not bytes, before the value on its line.
    int value_column = 1;
    // `value` is still a view into the same bytes as `raw`, which is what lets the two pointers be
    // compared. In message: "Hi" ten characters come before the H, giving column 11. Continuation
    // bytes are not counted.
    for (const char* c = raw.data(); c < value.data(); ++c) {
      value_column += (static_cast<uint8_t>(*c) & 0xC0) != 0x80 ? 1 : 0;
    }
    // Must run before the slot is filled. A key given with an empty text fills its slot too, so a
    // second one is still refused.
    auto once = [&](auto& slot) {
      if (slot) {
        throw BoardError(here + ": \"" + std::string(key) + "\" is given twice");
      }
    };
    if (key == "message") {
      once(message);
      message = ToCodePage437(value, name, line_number, value_column);
    } else if (key == "closing") {
      once(closing);
      closing = ToCodePage437(value, name, line_number, value_column);
    } else if (key == "split") {
      once(split);
      int number = 0;
      const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      // The number must take up the whole value: "12x" stops at the x, and an empty or overflowing
      // one sets the error.
      if (error != std::errc() || rest != value.data() + value.size()) {
        throw BoardError(here + ": split must be a number of characters");
      }
      split = number;
    } else {
      throw BoardError(here + ": unknown key \"" + std::string(key) +
                       "\" (message, split, closing)");
    }
  }
  // Checked only after the loop because the keys may come in any order.
  if (!message) {
    throw BoardError(name + ": no \"message:\" line");
  }
  if (!closing) {
    throw BoardError(name + ": no \"closing:\" line");
  }
  // The split is applied here, not where it is read, since its line may come before the message's.
  return SplitMessage(*message, split, *closing, name);
}
