#include "hosts/door/door_picture.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "codepage/cp437.h"
#include "hosts/door/cterm_font.h"

namespace {

// ANSI colour numbers run red before blue, the PC's blue before red.
constexpr std::array<uint8_t, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kBlankAttribute = 0x07;

constexpr bool BlankGlyph(uint8_t character) {
  return character == 0x00 || character == 0x20 || character == 0xFF;
}

// Control codes that BBS terminals obey instead of drawing (answerback, bell, backspace,
// tab, line feed, vertical tab, form feed, carriage return, shift out and in, data link
// escape (SyncTERM draws nothing for it), flow control,
// cancel, end of file, escape, delete), each sent as a code page 437 glyph that looks a
// little like its picture.
constexpr std::array<uint8_t, 256> BuildLookAlikes() {
  std::array<uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) {
    table[code] = static_cast<uint8_t>(code);
  }
  constexpr std::pair<uint8_t, uint8_t> kObeyed[] = {
      {0x05, '&'}, {0x07, 0xF9}, {0x08, 0xDB}, {0x09, 'o'}, {0x0A, 0xDB}, {0x0B, 'o'},
      {0x0C, '+'}, {0x0D, 'd'},  {0x0E, 'd'},  {0x0F, '*'}, {0x10, '>'},  {0x11, '<'},
      {0x13, '!'}, {0x18, '^'},  {0x1A, '>'},  {0x1B, '<'}, {0x7F, '^'}};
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

DoorPicture::DoorPicture(DoorCharset charset,
                         bool palette,
                         const CallerTerminal& terminal,
                         bool fonts)
    : charset_(charset),
      palette_(palette),
      terminal_(terminal),
      fonts_(fonts && terminal.fonts),
      rows_(std::clamp(terminal.rows, 1, TextScreen::kRows)),
      columns_(std::clamp(terminal.columns, 1, TextScreen::kColumns)),
      last_cell_((rows_ - 1) * TextScreen::kColumns + columns_ - 1) {}

uint8_t DoorPicture::WithoutIce(uint8_t attribute, const DisplayFrame& frame) {
  const int background = attribute >> 4;
  if (background < 8) {
    return attribute;
  }
  // Nearest by brightness and by hue apart (luma and the two colour differences), so that
  // a grey stays a grey rather than going to a colour of about its brightness.
  struct Yuv {
    double y, u, v;
  };
  auto yuv = [](const DacColour& c) {
    const double y = 0.30 * c.red + 0.59 * c.green + 0.11 * c.blue;
    return Yuv{y, c.blue - y, c.red - y};
  };
  const Yuv want = yuv(frame.text_colours[background]);
  int best = 0;
  double best_distance = 1e30;
  for (int colour = 0; colour < 8; ++colour) {
    const Yuv have = yuv(frame.text_colours[colour]);
    const double distance = (have.y - want.y) * (have.y - want.y) +
                            (have.u - want.u) * (have.u - want.u) +
                            (have.v - want.v) * (have.v - want.v);
    if (distance < best_distance) {
      best = colour;
      best_distance = distance;
    }
  }
  return static_cast<uint8_t>((attribute & 0x0F) | (best << 4));
}

void DoorPicture::Begin(std::string& out) {
  pen_ = kBlankAttribute;
  palette_changed_ = false;
  if (palette_ && !slow_line_) {
    // The board's screen stays for the opening fade to darken; it is cleared when the
    // show's own screen comes. (On a slow line it is cleared at once: its fade and the
    // colours back after it would hold the advert back by their bytes.)
    out += "\x1b[0m";
    keep_callers_screen_ = true;
    at_column0_ = -1;
    at_row0_ = -1;
    return;
  }
  out += "\x1b[0m\x1b[2J\x1b[H";
  shown_.fill(static_cast<uint16_t>(' ' | (kBlankAttribute << 8)));
  shown_dark_ = true;
  at_column0_ = 0;
  at_row0_ = 0;
}

void DoorPicture::SetTarget(const DisplayFrame& frame) {
  // A palette of one colour shows the screen as a flat field: its cells cannot be seen, so
  // where that goes out as a palette change the cells the caller has stay as they are. A
  // slow line cannot carry the strobe's screens one after another either: there only the
  // screens in their own colours are drawn, not those under a flash's white or black
  // (every colour but the background's the same), which then goes as a palette change.
  auto same_from = [&](std::size_t first) {
    return std::all_of(frame.text_colours.begin() + static_cast<std::ptrdiff_t>(first),
                       frame.text_colours.end(),
                       [&](const DacColour& c) { return c == frame.text_colours[first]; });
  };
  const bool unseen = (palette_ && same_from(0)) || (slow_line_ && same_from(1));
  const bool cells_seen = !unseen || !have_target_;
  if (cells_seen) {
    TakeCells(frame);
    cells_palette_ = frame.text_colours;
  }
  if (!have_target_) {
    shown_palette_ = frame.text_colours;
  }
  target_palette_ = frame.text_colours;
  have_target_ = true;
  if (keep_callers_screen_) {
    if (!first_cells_) {
      first_cells_ = wanted_;
    }
    if (wanted_ == *first_cells_) {
      differences_ = 0;  // the caller sees the board's screen fade
      return;
    }
    keep_callers_screen_ = false;
    clear_first_ = true;
    must_clear_ = true;
    shown_.fill(static_cast<uint16_t>(' ' | (kBlankAttribute << 8)));
    differences_ = CountDifferences();
    return;
  }
  if (!cells_seen) {
    return;
  }
  differences_ = CountDifferences();
  // A screen mostly blank (the user's given back, say) is reached sooner from a cleared one;
  // the board's screen kept for the fade is cleared whatever comes before the clear goes.
  const int after_clear = CountNonBlank();
  clear_first_ = (clear_first_ && must_clear_) || after_clear + 8 < differences_;
}

void DoorPicture::TakeCells(const DisplayFrame& frame) {
  const bool ice_art = !frame.blink_enabled;
  ice_wanted_ = ice_art && terminal_.ice;
  for (int row = 0; row < TextScreen::kRows; ++row) {
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      const ScreenCell cell = row < frame.rows && column < frame.columns
                                  ? frame.Cell(column + 1, row + 1)
                                  : ScreenCell{};
      const uint8_t attribute =
          ice_art && !terminal_.ice ? WithoutIce(cell.attribute, frame) : cell.attribute;
      const int index = row * TextScreen::kColumns + column;
      const uint8_t character = BlankGlyph(cell.character) ? uint8_t{' '} : cell.character;
      const auto wanted = static_cast<uint16_t>(character | (attribute << 8));
      changing_[static_cast<std::size_t>(index)] = have_target_ && wanted != wanted_[index];
      wanted_[index] = wanted;
    }
  }
  target_cursor_ = frame.cursor;
  target_cursor_.row = std::min(target_cursor_.row, rows_);
  target_cursor_.column = std::min(target_cursor_.column, columns_);
  font_wanted_ = fonts_ && frame.font && frame.character_height == 16 && frame.font->loaded.all()
                     ? frame.font
                     : nullptr;
}

bool DoorPicture::Matches(int index) const {
  const uint16_t shown = shown_[index];
  const uint16_t wanted = wanted_[index];
  // A blank glyph shows its background alone, but for a loaded font's, which may draw.
  if ((shown & 0xFF) == ' ' && (wanted & 0xFF) == ' ' && !font_wanted_) {
    return BlankBackground(static_cast<uint8_t>(shown >> 8)) ==
           BlankBackground(static_cast<uint8_t>(wanted >> 8));
  }
  return shown == wanted;
}

int DoorPicture::CountDifferences() const {
  int count = 0;
  for (int i = 0; i < TextScreen::kCells; ++i) {
    count += OnScreen(i) && !Matches(i) ? 1 : 0;
  }
  return count;
}

int DoorPicture::CountNonBlank() const {
  int count = 0;
  for (int i = 0; i < TextScreen::kCells; ++i) {
    const uint16_t wanted = wanted_[i];
    count += OnScreen(i) && ((wanted & 0xFF) != ' ' || BlankBackground(wanted >> 8) != 0) ? 1 : 0;
  }
  return count;
}

bool DoorPicture::Complete() const {
  if (!have_target_) {
    return true;
  }
  const bool cursor_done = cursor_visible_ == target_cursor_.visible &&
                           (!target_cursor_.visible || (at_column0_ == target_cursor_.column - 1 &&
                                                        at_row0_ == target_cursor_.row - 1));
  const bool font_done =
      !fonts_ ||
      (font_wanted_ ? font_slot_shown_ != 0 &&
                          fonts_loaded_[static_cast<std::size_t>(font_slot_shown_ - FirstSlot())] ==
                              font_wanted_
                    : font_slot_shown_ == 0);
  // On a screen all blank in colour 0 only colour 0 shows (see SendPalette).
  const bool palette_done =
      !palette_ || shown_palette_ == target_palette_ ||
      (shown_dark_ && !keep_callers_screen_ && shown_palette_[0] == target_palette_[0]);
  return differences_ == 0 && ice_shown_ == ice_wanted_ && font_done && palette_done && cursor_done;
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
  const uint16_t wanted = wanted_[index];
  const auto character = static_cast<uint8_t>(wanted & 0xFF);
  const auto attribute = static_cast<uint8_t>(wanted >> 8);
  const int column0 = index % TextScreen::kColumns;
  const int row0 = index / TextScreen::kColumns;
  MoveTo(column0, row0, out);
  uint8_t pen = attribute;
  if (character == ' ' && !font_wanted_) {
    // Only the background shows: keep the pen's foreground, bold and (but where bit 7 is
    // the background's) blink.
    const uint8_t base = pen_.value_or(kBlankAttribute);
    pen = ice_shown_ ? static_cast<uint8_t>((base & 0x0F) | (attribute & 0xF0))
                     : static_cast<uint8_t>((base & 0x8F) | (attribute & 0x70));
  }
  SetPen(pen, out);
  if (index == last_cell_ && character == ' ') {
    // A write to the bottom right corner scrolls the screen on some terminals; an erase
    // to the end of the line blanks it in the pen's background without moving anything.
    out += "\x1b[K";
  } else {
    out += Glyph(character, charset_);
    ++at_column0_;
  }
  if (at_column0_ >= columns_) {
    at_column0_ = -1;  // some terminals are at the next row, others wait at the edge
    at_row0_ = -1;
  }
  shown_[index] = static_cast<uint16_t>(character | (pen << 8));
  shown_dark_ = shown_dark_ && character == ' ' && BlankBackground(pen) == 0 && !font_wanted_;
  --differences_;
}

void DoorPicture::FillGap(int index, std::string& out) {
  // Over a short run of blank cells already right in the pen's background, blanks are
  // cheaper than a cursor move.
  const int column0 = index % TextScreen::kColumns;
  const int row0 = index / TextScreen::kColumns;
  if (!pen_ || at_row0_ != row0 || at_column0_ < 0 || column0 <= at_column0_ ||
      column0 - at_column0_ > 3 || font_wanted_) {
    return;
  }
  const int start = row0 * TextScreen::kColumns + at_column0_;
  const uint8_t background = BlankBackground(*pen_);
  auto blank = [&](uint16_t cell) {
    return (cell & 0xFF) == ' ' && BlankBackground(static_cast<uint8_t>(cell >> 8)) == background;
  };
  for (int i = start; i < index; ++i) {
    if (!blank(shown_[i]) || !blank(wanted_[i])) {
      return;
    }
  }
  for (int i = start; i < index; ++i) {
    shown_[i] = static_cast<uint16_t>(' ' | (*pen_ << 8));
  }
  out.append(static_cast<std::size_t>(index - start), ' ');
  at_column0_ = column0;
}

void DoorPicture::ClearScreen(std::string& out) {
  out += "\x1b[0m\x1b[2J\x1b[H";
  shown_dark_ = true;
  pen_ = kBlankAttribute;
  shown_.fill(static_cast<uint16_t>(' ' | (kBlankAttribute << 8)));
  at_column0_ = 0;
  at_row0_ = 0;
  differences_ = CountDifferences();
}

void DoorPicture::SetIce(bool on, std::string& out) {
  if (on == ice_shown_) {
    return;
  }
  if (on && !modes_changed_ && terminal_.kind == TerminalKind::kCterm) {
    out += "\x1b[?33;35s";  // the caller's modes, to be put back at the end
  }
  // Bright backgrounds for bit 7, and no blinking from it (which CTerm keeps otherwise).
  out += on ? "\x1b[?33h\x1b[?35h" : "\x1b[?33l\x1b[?35l";
  modes_changed_ = true;
  ice_shown_ = on;
  differences_ = CountDifferences();
}

int DoorPicture::FirstSlot() const {
  return terminal_.first_font_slot > 0 ? terminal_.first_font_slot : cterm_font::kLastSlot;
}

void DoorPicture::SetFont(std::string& out) {
  int slot = 0;
  if (font_wanted_) {
    for (std::size_t i = 0; i < fonts_loaded_.size(); ++i) {
      if (fonts_loaded_[i] == font_wanted_ || fonts_loaded_[i]->glyphs == font_wanted_->glyphs) {
        slot = FirstSlot() + static_cast<int>(i);
        fonts_loaded_[i] = font_wanted_;
      }
    }
    if (slot == 0) {
      if (FirstSlot() + static_cast<int>(fonts_loaded_.size()) > cterm_font::kLastSlot) {
        fonts_loaded_.clear();  // the slots are used up: start again from the first
      }
      slot = FirstSlot() + static_cast<int>(fonts_loaded_.size());
      fonts_loaded_.push_back(font_wanted_);
      AppendCtermFontLoad(*font_wanted_, slot, out);
    }
  }
  if (slot == font_slot_shown_) {
    return;
  }
  AppendCtermFontSelect(slot == 0 ? terminal_.font_in_use : slot, out);
  font_slot_shown_ = slot;
  font_changed_ = true;
}

// Palette changes go in one sequence for every colour that changed. On a slow line they
// come after the cells and, while cells still wait, take at most a share of the line.
void DoorPicture::SendPalette(std::string& out, bool room) {
  // Cells that change at every frame (the message) do not hold the palette back.
  bool cells_wait = slow_line_ && clear_first_;
  for (int i = 0; slow_line_ && !cells_wait && differences_ > 0 && i < TextScreen::kCells; ++i) {
    cells_wait = OnScreen(i) && !Matches(i) && !changing_[static_cast<std::size_t>(i)];
  }
  // While they wait, the colours the cells are drawn in go, a flash's not: its white and
  // the colours back after it would cost the cells their line.
  const bool effect = target_palette_ != cells_palette_;
  // A screen all blank in colour 0 shows colour 0 alone: the other colours' changes (a
  // fade of a cleared screen) would be bytes nobody sees.
  const bool unseen =
      shown_dark_ && !keep_callers_screen_ && shown_palette_[0] == target_palette_[0];
  if (!palette_ || shown_palette_ == target_palette_ || !room || (cells_wait && effect) || unseen) {
    return;
  }
  out += "\x1b]4";
  for (int colour = 0; colour < 16; ++colour) {
    const DacColour& want = target_palette_[colour];
    if (shown_palette_[colour] == want) {
      continue;
    }
    char pair[32];
    const int index = kAnsiColour[colour & 7] + (colour & 8);
    const int n = std::snprintf(pair, sizeof pair, ";%d;rgb:%02x/%02x/%02x", index,
                                DacIntensityTo8Bits(want.red), DacIntensityTo8Bits(want.green),
                                DacIntensityTo8Bits(want.blue));
    out.append(pair, static_cast<std::size_t>(n));
    shown_palette_[colour] = want;
  }
  out += "\x1b\\";
  palette_changed_ = true;
}

bool DoorPicture::Next(std::string& out, std::size_t budget) {
  if (!have_target_) {
    return true;
  }
  const std::size_t start = out.size();
  const std::size_t limit = out.size() + budget;
  auto room = [&] { return out.size() < limit; };
  if (room()) {
    SetIce(ice_wanted_, out);
  }
  if (fonts_ && room()) {
    SetFont(out);
  }
  if (!slow_line_) {
    SendPalette(out, room());
  }
  if (clear_first_ && room()) {
    clear_first_ = false;
    must_clear_ = false;
    ClearScreen(out);
  }
  if (differences_ > 0 && room() && cursor_visible_ != false) {
    out += "\x1b[?25l";  // no cursor running about while cells are drawn
    cursor_visible_ = false;
  }
  bool still_cells_left = true;  // once none is found, none appears in this call
  while (differences_ > 0 && room()) {
    // Round the screen from where the last search stopped, so that a slow line reaches
    // every row in turn rather than the top ones again and again. Cells that held still
    // in the last change go first: one that changes at every frame (the scrolling
    // message) would soon be replaced, and the rest of the picture waits on it.
    int next = -1;
    for (int pass = still_cells_left ? 0 : 1; pass < 2 && next < 0; ++pass) {
      for (int step = 0; step < TextScreen::kCells; ++step) {
        const int index = (scan_ + step) % TextScreen::kCells;
        if (OnScreen(index) && !Matches(index) &&
            (pass == 1 || !changing_[static_cast<std::size_t>(index)])) {
          next = index;
          break;
        }
      }
    }
    if (next < 0) {
      break;
    }
    still_cells_left = still_cells_left && !changing_[static_cast<std::size_t>(next)];
    FillGap(next, out);
    PutCell(next, out);
    scan_ = (next + 1) % TextScreen::kCells;
  }
  if (slow_line_) {
    // After the cells, however many went: on a slow line they fill every budget.
    SendPalette(out, true);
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
  bytes_out_ += out.size() - start;
  return Complete();
}

void DoorPicture::End(std::string& out) {
  out += "\x1b[0m";
  pen_ = kBlankAttribute;
  if (palette_changed_) {
    out += "\x1b]104\x1b\\";  // every colour back to the terminal's own
    palette_changed_ = false;
  }
  if (modes_changed_) {
    out += terminal_.kind == TerminalKind::kCterm ? "\x1b[?33;35u" : "\x1b[?33l\x1b[?35l";
    modes_changed_ = false;
    ice_shown_ = false;
  }
  if (font_changed_ && font_slot_shown_ != 0) {
    AppendCtermFontSelect(terminal_.font_in_use, out);
    font_slot_shown_ = 0;
  }
  if (cursor_visible_ != true) {
    out += "\x1b[?25h";
    cursor_visible_ = true;
  }
}
