/*
 * Turns a byte stream into a grid of character cells, one byte at a time. Feed collects an escape
 * sequence in sequence_ until it ends, then hands its contents to Csi or Osc; other bytes are
 * control codes or are assembled from UTF-8 and given to Print. Csi moves the cursor, switches
 * screens or passes colours to Sgr, which changes only the pen; Print stamps the pen onto the
 * screen now shown. The partial sequence and partial character are members, so input may be split
 * between Feed calls at any byte.
 */
#include "tests/terminal/virtual_terminal.h"

#include <algorithm>
#include <charconv>

namespace {

// Gives at least one number, because an empty string still takes one pass of the loop; Csi relies
// on that when it reads n[0]. An empty field reads as 0, so "5;;7" gives 5, 0, 7.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> numbers;
  size_t start = 0;
  // The test is <= so that a trailing semicolon still yields its empty last field: "1;" gives 1,
  // 0.
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string_view::npos) {
      end = params.size();
    }
    int value = 0;
    // from_chars leaves value alone when it finds no digits, so the 0 set above is the result.
    std::from_chars(params.data() + start, params.data() + end, value);
    numbers.push_back(value);
    start = end + 1;
  }
  return numbers;
}

// The size of the code point picks the byte count, and each continuation byte carries six bits.
// U+2500 takes three bytes: E2, 94, 80.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Both grids get their full size here and keep it, so one index formula serves either screen.
VirtualTerminal::VirtualTerminal(int columns, int rows)
    : columns_(columns),
      rows_(rows),
      main_(static_cast<size_t>(columns * rows)),
      alt_(static_cast<size_t>(columns * rows)) {}

// The column must lie in 1..columns_ and the row in 1..rows_. On 80 columns, column 2 of row 3 is
// index 2 * 80 + 1 = 161.
const TermCell& VirtualTerminal::At(int column, int row) const {
  return Screen()[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
}

std::string VirtualTerminal::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    AppendUtf8(At(column, row).character, text);
  }
  return text;
}

// Keeps the column; Print sets it to 1 itself before a wrap. On the last row the cursor stays and
// the grid scrolls instead.
void VirtualTerminal::LineFeed() {
  if (cursor_row < rows_) {
    ++cursor_row;
    return;
  }
  Grid& grid = Screen();
  // Removing one row of cells and appending another keeps the grid's size. The new row takes the
  // pen's background but not its foreground or blink.
  grid.erase(grid.begin(), grid.begin() + columns_);
  TermCell blank;
  blank.background = pen_.background;
  grid.insert(grid.end(), static_cast<size_t>(columns_), blank);
}

// The wrap is delayed: a character in the last column leaves the cursor there, and only the next
// printed character moves on. Filling the bottom right cell therefore does not scroll the screen
// by itself.
void VirtualTerminal::Print(char32_t c) {
  if (pending_wrap_) {
    pending_wrap_ = false;
    cursor_column = 1;
    LineFeed();
  }
  TermCell cell = pen_;
  cell.character = c;
  Screen()[static_cast<size_t>((cursor_row - 1) * columns_ + (cursor_column - 1))] = cell;
  if (cursor_column == columns_) {
    pending_wrap_ = true;
  } else {
    ++cursor_column;
  }
}

// Applies the codes from left to right, so a later one wins, and cells already printed keep their
// look. Empty parameters read as a single 0 and reset the pen.
void VirtualTerminal::Sgr(std::string_view params) {
  const std::vector<int> n = Numbers(params);
  for (size_t i = 0; i < n.size(); ++i) {
    const int p = n[i];
    if (p == 0) {
      pen_ = TermCell{};
    } else if (p == 5) {
      pen_.blink = true;
    } else if (p == 25) {
      pen_.blink = false;
    } else if (p >= 30 && p <= 37) {
      pen_.foreground = TermColour::Indexed(p - 30);
    } else if (p >= 90 && p <= 97) {
      // The bright colours follow the eight basic ones: 90 gives index 8 and 97 gives 15.
      pen_.foreground = TermColour::Indexed(p - 90 + 8);
    } else if (p == 39) {
      pen_.foreground = TermColour{};
    } else if (p >= 40 && p <= 47) {
      pen_.background = TermColour::Indexed(p - 40);
    } else if (p == 49) {
      pen_.background = TermColour{};
    } else if ((p == 38 || p == 48) && i + 1 < n.size()) {
      TermColour& target = p == 38 ? pen_.foreground : pen_.background;
      // The arguments follow in the same list, as 38;2;r;g;b or 38;5;n. i moves to the last
      // argument and the loop steps past it; otherwise the arguments would be read as codes of
      // their own.
      if (n[i + 1] == 2 && i + 4 < n.size()) {
        target = TermColour::Rgb(static_cast<uint8_t>(n[i + 2]), static_cast<uint8_t>(n[i + 3]),
                                 static_cast<uint8_t>(n[i + 4]));
        i += 4;
      } else if (n[i + 1] == 5 && i + 2 < n.size()) {
        target = TermColour::Indexed(n[i + 2]);
        i += 2;
      } else {
        ++unknown;
        return;
      }
    } else {
      ++unknown;
      last_unknown = "SGR " + std::string(params);
    }
  }
}

void VirtualTerminal::Csi(std::string_view params, char final_byte) {
  auto unknown_sequence = [&] {
    ++unknown;
    last_unknown = "CSI " + std::string(params) + final_byte;
  };
  if (!params.empty() && params[0] == '?') {
    const std::vector<int> n = Numbers(params.substr(1));
    if (final_byte != 'h' && final_byte != 'l') {
      unknown_sequence();
      return;
    }
    const bool set = final_byte == 'h';
    for (int mode : n) {
      if (mode == 25) {
        cursor_visible = set;
      } else if (mode == 2026) {
        sync_depth += set ? 1 : -1;
      } else if (mode == 1049) {
        // Only a real change of screen acts, so a repeated set cannot overwrite the saved cursor.
        // The alternate grid is blanked on entry, while the main grid waits untouched.
        if (set && !alt_screen) {
          saved_column_ = cursor_column;
          saved_row_ = cursor_row;
          alt_screen = true;
          alt_.assign(alt_.size(), TermCell{});
        } else if (!set && alt_screen) {
          alt_screen = false;
          cursor_column = saved_column_;
          cursor_row = saved_row_;
        }
        pending_wrap_ = false;
      } else {
        unknown_sequence();
      }
    }
    return;
  }
  if (final_byte == 'q' && !params.empty() && params.back() == ' ') {
    // The space before q is cut off first. Numbers gives at least one element, so [0] exists even
    // when no digit was sent.
    cursor_shape = Numbers(params.substr(0, params.size() - 1))[0];
    return;
  }
  const std::vector<int> n = Numbers(params);
  switch (final_byte) {
    case 'm':
      Sgr(params);
      return;
    case 'H': {
      // A 0 or missing value means 1, and a value past the edge stops there: on 80 by 25, "30;100"
      // goes to row 25, column 80.
      const int row = n[0] == 0 ? 1 : n[0];
      const int column = n.size() > 1 && n[1] != 0 ? n[1] : 1;
      cursor_row = std::min(row, rows_);
      cursor_column = std::min(column, columns_);
      pending_wrap_ = false;
      return;
    }
    case 'C': {
      const int count = n[0] == 0 ? 1 : n[0];
      cursor_column = std::min(cursor_column + count, columns_);
      pending_wrap_ = false;
      return;
    }
    default:
      unknown_sequence();
  }
}

// body comes without its introducer and terminator. An unknown command returns early, so
// palette_log holds only commands that set a colour.
void VirtualTerminal::Osc(std::string_view body) {
  const size_t semicolon = body.find(';');
  const std::string_view command = body.substr(0, semicolon);
  const std::string_view rest =
      semicolon == std::string_view::npos ? std::string_view() : body.substr(semicolon + 1);
  if (command == "4") {
    const size_t next = rest.find(';');
    int index = -1;
    std::from_chars(rest.data(), rest.data() + next, index);
    palette[index] = std::string(rest.substr(next + 1));
  } else if (command == "10") {
    foreground_text = std::string(rest);
  } else if (command == "11") {
    background_text = std::string(rest);
  } else {
    ++unknown;
    last_unknown = "OSC " + std::string(body);
    return;
  }
  palette_log.emplace_back(body);
}

void VirtualTerminal::Feed(std::string_view bytes) {
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (!sequence_.empty()) {
      sequence_ += byte;
      if (sequence_.size() == 2 && sequence_[1] != '[' && sequence_[1] != ']') {
        if (sequence_[1] != '\\') {
          ++unknown;
          last_unknown = "ESC " + sequence_.substr(1);
        }
        sequence_.clear();
        continue;
      }
      if (b == 0x18) {  // CAN aborts the sequence
        sequence_.clear();
        continue;
      }
      // The size test is needed because '[' itself lies in 0x40..0x7E and would otherwise end the
      // sequence it opens.
      if (sequence_[1] == '[' && sequence_.size() > 2 && b >= 0x40 && b <= 0x7E) {
        // Drops ESC, the bracket and the final byte: ESC[1;31m has 7 bytes, so 4 remain, "1;31".
        // The view points into sequence_, which must be cleared only after the call.
        Csi(std::string_view(sequence_).substr(2, sequence_.size() - 3), byte);
        sequence_.clear();
      } else if (sequence_[1] == ']' && (b == 0x07 || (b == '\\' && sequence_.size() >= 4 &&
                                                       sequence_[sequence_.size() - 2] == 0x1b))) {
        const size_t terminator = b == 0x07 ? 1 : 2;
        Osc(std::string_view(sequence_).substr(2, sequence_.size() - 2 - terminator));
        sequence_.clear();
      }
      continue;
    }
    if (utf8_left_ > 0) {
      utf8_ = (utf8_ << 6) | (b & 0x3F);
      if (--utf8_left_ == 0) {
        Print(static_cast<char32_t>(utf8_));
      }
      continue;
    }
    if (b == 0x1b) {
      sequence_ = "\x1b";
    } else if (b == '\r') {
      cursor_column = 1;
      pending_wrap_ = false;
    } else if (b == '\n') {
      pending_wrap_ = false;
      LineFeed();
    } else if (b == 0x18) {
      // CAN outside a sequence does nothing
    } else if (b < 0x20) {
      ++unknown;
      last_unknown = "control " + std::to_string(b);
    } else if (b < 0x80) {
      Print(b);
    } else if ((b & 0xE0) == 0xC0) {
      // The mask keeps the lead byte's own bits and utf8_left_ counts the bytes to come. E2 94 80
      // starts as 2, becomes 0x94 and ends as 0x2500.
      utf8_ = b & 0x1F;
      utf8_left_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
      utf8_ = b & 0x0F;
      utf8_left_ = 2;
    } else {
      utf8_ = b & 0x07;
      utf8_left_ = 3;
    }
  }
}
