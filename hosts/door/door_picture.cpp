#include "hosts/door/door_picture.h"

#include <cstdio>
#include <utility>

#include "codepage/cp437.h"

namespace {

// ANSI colour numbers run red before blue, the PC's blue before red.
constexpr std::array<uint8_t, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kLastCell = TextScreen::kCells - 1;
constexpr uint8_t kBlankAttribute = 0x07;

constexpr bool BlankGlyph(uint8_t character) {
  return character == 0x00 || character == 0x20 || character == 0xFF;
}

// Control codes that BBS terminals obey instead of drawing (answerback, bell, backspace,
// tab, line feed, vertical tab, form feed, carriage return, shift out and in, flow control,
// cancel, end of file, escape, delete), each sent as a code page 437 glyph that looks a
// little like its picture.
constexpr std::array<uint8_t, 256> BuildLookAlikes() {
  std::array<uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) {
    table[code] = static_cast<uint8_t>(code);
  }
  constexpr std::pair<uint8_t, uint8_t> kObeyed[] = {
      {0x05, '&'}, {0x07, 0xF9}, {0x08, 0xDB}, {0x09, 'o'}, {0x0A, 0xDB}, {0x0B, 'o'},
      {0x0C, '+'}, {0x0D, 'd'},  {0x0E, 'd'},  {0x0F, '*'}, {0x11, '<'},  {0x13, '!'},
      {0x18, '^'}, {0x1A, '>'},  {0x1B, '<'},  {0x7F, '^'}};
  for (const auto& [code, glyph] : kObeyed) {
    table[code] = glyph;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kLookAlike = BuildLookAlikes();

void AppendNumber(int value, std::string& out) {
  char digits[12];
  const int n = std::snprintf(digits, sizeof digits, "%d", value);
  out.append(digits, static_cast<std::size_t>(n));
}

}  // namespace

std::string_view DoorPicture::Glyph(uint8_t character, DoorCharset charset) {
  static constexpr std::array<char, 256> kBytes = [] {
    std::array<char, 256> bytes{};
    for (int code = 0; code < 256; ++code) {
      bytes[code] = static_cast<char>(kLookAlike[code]);
    }
    return bytes;
  }();
  if (BlankGlyph(character)) {
    return " ";
  }
  if (charset == DoorCharset::kUtf8) {
    return cp437::kToUtf8[character].View();
  }
  return std::string_view(&kBytes[character], 1);
}

uint16_t DoorPicture::Look(const ScreenCell& cell) {
  if (BlankGlyph(cell.character)) {
    return static_cast<uint16_t>(' ' | (cell.Background() << 12));
  }
  return static_cast<uint16_t>(cell.character | (cell.attribute << 8));
}

void DoorPicture::Begin(std::string& out) {
  out += "\x1b[0m\x1b[2J\x1b[H";
  pen_ = kBlankAttribute;
  shown_.fill(Look(ScreenCell{}));
  at_column0_ = 0;
  at_row0_ = 0;
  palette_changed_ = false;
}

void DoorPicture::SetTarget(const DisplayFrame& frame) {
  for (int row = 0; row < TextScreen::kRows; ++row) {
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      target_[row * TextScreen::kColumns + column] =
          row < frame.rows && column < frame.columns ? frame.Cell(column + 1, row + 1)
                                                     : ScreenCell{};
    }
  }
  if (!have_target_) {
    shown_palette_ = frame.text_colours;
  }
  target_palette_ = frame.text_colours;
  target_cursor_ = frame.cursor;
  have_target_ = true;
  differences_ = CountDifferences();
  // A screen mostly blank (the user's given back, say) is reached sooner from a cleared one.
  const int after_clear = CountNonBlank();
  clear_first_ = after_clear + 8 < differences_;
}

int DoorPicture::CountDifferences() const {
  int count = 0;
  for (int i = 0; i < TextScreen::kCells; ++i) {
    count += shown_[i] != Look(target_[i]) ? 1 : 0;
  }
  return count;
}

int DoorPicture::CountNonBlank() const {
  const uint16_t blank = Look(ScreenCell{});
  int count = 0;
  for (const ScreenCell& cell : target_) {
    count += Look(cell) != blank ? 1 : 0;
  }
  return count;
}

bool DoorPicture::Complete() const {
  if (!have_target_) {
    return true;
  }
  const bool cursor_done =
      cursor_visible_ == target_cursor_.visible &&
      (!target_cursor_.visible ||
       (at_column0_ == target_cursor_.column - 1 && at_row0_ == target_cursor_.row - 1));
  return differences_ == 0 && (!palette_ || shown_palette_ == target_palette_) && cursor_done;
}

void DoorPicture::SetPen(uint8_t attribute, std::string& out) {
  if (pen_ == attribute) {
    return;
  }
  const bool bold = (attribute & 0x08) != 0;
  const bool blink = (attribute & 0x80) != 0;
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[";
  bool first = true;
  auto add = [&](int parameter) {
    if (!first) {
      out += ';';
    }
    first = false;
    AppendNumber(parameter, out);
  };
  // Bold and blink can only be switched off by a reset in every BBS terminal.
  const bool reset = !pen_ || ((*pen_ & 0x08) != 0 && !bold) || ((*pen_ & 0x80) != 0 && !blink);
  if (reset) {
    add(0);
  }
  if (bold && (reset || (*pen_ & 0x08) == 0)) {
    add(1);
  }
  if (blink && (reset || (*pen_ & 0x80) == 0)) {
    add(5);
  }
  if (reset ? foreground != 7 : foreground != (*pen_ & 0x07)) {
    add(30 + kAnsiColour[foreground]);
  }
  if (reset ? background != 0 : background != ((*pen_ >> 4) & 0x07)) {
    add(40 + kAnsiColour[background]);
  }
  out += 'm';
  pen_ = attribute;
}

void DoorPicture::MoveTo(int column0, int row0, std::string& out) {
  if (at_row0_ == row0 && at_column0_ == column0) {
    return;
  }
  if (at_row0_ == row0 && at_column0_ >= 0 && column0 > at_column0_) {
    out += "\x1b[";
    if (column0 - at_column0_ > 1) {
      AppendNumber(column0 - at_column0_, out);
    }
    out += 'C';
  } else {
    out += "\x1b[";
    AppendNumber(row0 + 1, out);
    out += ';';
    AppendNumber(column0 + 1, out);
    out += 'H';
  }
  at_column0_ = column0;
  at_row0_ = row0;
}

void DoorPicture::PutCell(int index, std::string& out) {
  const ScreenCell& cell = target_[index];
  const int column0 = index % TextScreen::kColumns;
  const int row0 = index / TextScreen::kColumns;
  MoveTo(column0, row0, out);
  if (BlankGlyph(cell.character)) {
    // Only the background shows: keep the pen's foreground, bold and blink.
    const uint8_t base = pen_.value_or(kBlankAttribute);
    SetPen(static_cast<uint8_t>((base & 0x8F) | (cell.Background() << 4)), out);
  } else {
    SetPen(cell.attribute, out);
  }
  if (index == kLastCell && BlankGlyph(cell.character)) {
    // A write to the bottom right corner scrolls the screen on some terminals; an erase
    // to the end of the line blanks it in the pen's background without moving anything.
    out += "\x1b[K";
  } else {
    out += Glyph(cell.character, charset_);
    ++at_column0_;
  }
  if (at_column0_ >= TextScreen::kColumns) {
    at_column0_ = -1;  // some terminals are at the next row, others wait at the edge
    at_row0_ = -1;
  }
  shown_[index] = Look(cell);
  --differences_;
}

void DoorPicture::FillGap(int index, std::string& out) {
  // Over a short run of blank cells already right in the pen's background, blanks are
  // cheaper than a cursor move.
  const int column0 = index % TextScreen::kColumns;
  const int row0 = index / TextScreen::kColumns;
  if (!pen_ || at_row0_ != row0 || at_column0_ < 0 || column0 <= at_column0_ ||
      column0 - at_column0_ > 3) {
    return;
  }
  const int start = row0 * TextScreen::kColumns + at_column0_;
  const uint16_t blank = static_cast<uint16_t>(' ' | (((*pen_ >> 4) & 0x07) << 12));
  for (int i = start; i < index; ++i) {
    if (shown_[i] != blank || Look(target_[i]) != blank) {
      return;
    }
  }
  out.append(static_cast<std::size_t>(index - start), ' ');
  at_column0_ = column0;
}

void DoorPicture::ClearScreen(std::string& out) {
  out += "\x1b[0m\x1b[2J\x1b[H";
  pen_ = kBlankAttribute;
  shown_.fill(Look(ScreenCell{}));
  at_column0_ = 0;
  at_row0_ = 0;
  differences_ = CountDifferences();
}

bool DoorPicture::Next(std::string& out, std::size_t budget) {
  if (!have_target_) {
    return true;
  }
  const std::size_t limit = out.size() + budget;
  auto room = [&] { return out.size() < limit; };
  if (palette_) {
    for (int colour = 0; colour < 16 && room(); ++colour) {
      const DacColour& want = target_palette_[colour];
      if (shown_palette_[colour] == want) {
        continue;
      }
      char sequence[40];

      const int index = kAnsiColour[colour & 7] + (colour & 8);
      const int n = std::snprintf(sequence, sizeof sequence, "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\",
                                  index, DacIntensityTo8Bits(want.red),
                                  DacIntensityTo8Bits(want.green), DacIntensityTo8Bits(want.blue));
      out.append(sequence, static_cast<std::size_t>(n));
      shown_palette_[colour] = want;
      palette_changed_ = true;
    }
  }
  if (clear_first_ && room()) {
    clear_first_ = false;
    ClearScreen(out);
  }
  if (differences_ > 0 && room() && cursor_visible_ != false) {
    out += "\x1b[?25l";  // no cursor running about while cells are drawn
    cursor_visible_ = false;
  }
  while (differences_ > 0 && room()) {
    // Round the screen from where the last search stopped, so that a slow line reaches
    // every row in turn rather than the top ones again and again.
    for (int step = 0; step < TextScreen::kCells; ++step) {
      const int index = (scan_ + step) % TextScreen::kCells;
      if (shown_[index] != Look(target_[index])) {
        FillGap(index, out);
        PutCell(index, out);
        scan_ = (index + 1) % TextScreen::kCells;
        break;
      }
    }
  }
  if (differences_ == 0 && room()) {
    if (target_cursor_.visible) {
      MoveTo(target_cursor_.column - 1, target_cursor_.row - 1, out);
      if (cursor_visible_ != true) {
        out += "\x1b[?25h";
        cursor_visible_ = true;
      }
    } else if (cursor_visible_ != false) {
      out += "\x1b[?25l";
      cursor_visible_ = false;
    }
  }
  return Complete();
}

void DoorPicture::End(std::string& out) {
  out += "\x1b[0m";
  pen_ = kBlankAttribute;
  if (palette_changed_) {
    out += "\x1b]104\x1b\\";  // every colour back to the terminal's own
    palette_changed_ = false;
  }
  if (cursor_visible_ != true) {
    out += "\x1b[?25h";
    cursor_visible_ = true;
  }
}
