/*
 * Turns a display frame into the terminal bytes that bring the user's screen up to date, centred
 * in the terminal with the border colour around it. Render reduces each cell to what is visible of
 * it, then either repaints everything through Redraw or lets Update send the cells that differ
 * from the last ones sent. Both write through MoveTo, SetPen and PutLook, which track the
 * terminal's cursor and pen so that known state is not sent again. SetTerminalSize fixes the
 * layout and forces the next Render to repaint.
 */
#include "hosts/terminal/screen_renderer.h"

#include <algorithm>

#include "codepage/cp437.h"
#include "hosts/terminal/terminal_sequences.h"

namespace {

// Glyphs without a lit pixel: what shows of them is the background alone.
constexpr bool BlankGlyph(uint8_t character) {
  return character == 0x00 || character == 0x20 || character == 0xFF;
}

}  // namespace

// An empty `from` means the terminal's cursor is in an unknown state, so both shape and visibility
// are sent; otherwise just the part that changed.
void AppendCursorLook(const std::optional<CursorLook>& from, CursorLook to, std::string& out) {
  if (!from || from->underline != to.underline) {
    // DECSCUSR 3 is the blinking underline a VGA shows for scan lines 6-7; 0 gives the
    // terminal's own shape back.
    out += to.underline ? "\x1b[3 q" : "\x1b[0 q";
  }
  if (!from || from->visible != to.visible) {
    out += to.visible ? seq::kShowCursor : seq::kHideCursor;
  }
}

void ScreenRenderer::SetTerminalSize(int columns, int rows) {
  terminal_columns_ = columns;
  terminal_rows_ = rows;
  // With an 80-column screen, 120 columns give 40 / 2 + 1 = 21, leaving 20 border columns on the
  // left. A terminal narrower than the screen starts at 1 and loses the right-hand columns.
  origin_column_ = std::max(1, (columns - TextScreen::kColumns) / 2 + 1);
  origin_row_ = std::max(1, (rows - TextScreen::kRows) / 2 + 1);
  full_redraw_ = true;
}

// In 256-colour mode the rounding happens before looks are compared, so two colours that land on
// the same palette colour count as no change.
Rgb ScreenRenderer::Shown(const DacColour& colour) const {
  const Rgb rgb = ToRgb(colour);
  return mode_ == ColourMode::kTrueColour ? rgb : Xterm256Colour(Nearest256(rgb));
}

// Positions count from 1; 0 in at_column_ or at_row_ means unknown and leads to an absolute move.
// Going right within a row is relative: column 10 to 14 sends ESC[4C, and a gap of 1 drops the
// number because 1 is the default.
void ScreenRenderer::MoveTo(int column, int row, std::string& out) {
  if (at_row_ == row && at_column_ == column) {
    return;
  }
  if (at_row_ == row && at_column_ != 0 && column > at_column_) {
    const int gap = column - at_column_;
    out += "\x1b[";
    if (gap > 1) {
      seq::AppendNumber(gap, out);
    }
    out += 'C';
  } else {
    out += "\x1b[";
    seq::AppendNumber(row, out);
    out += ';';
    seq::AppendNumber(column, out);
    out += 'H';
  }
  at_column_ = column;
  at_row_ = row;
}

void ScreenRenderer::AppendColour(bool foreground, Rgb colour, std::string& out) const {
  out += foreground ? "38;" : "48;";
  if (mode_ == ColourMode::kTrueColour) {
    out += "2;";
    seq::AppendNumber(colour.red, out);
    out += ';';
    seq::AppendNumber(colour.green, out);
    out += ';';
    seq::AppendNumber(colour.blue, out);
  } else {
    out += "5;";
    seq::AppendNumber(Nearest256(colour), out);
  }
}

void ScreenRenderer::SetPen(const Pen& pen, std::string& out) {
  if (pen_ && *pen_ == pen) {
    return;
  }
  out += "\x1b[";
  bool first = true;
  auto separate = [&] {
    if (!first) {
      out += ';';
    }
    first = false;
  };
  if (!pen_) {
    out += '0';  // whatever else the terminal's pen holds (bold, reverse) goes
    first = false;
  }
  if (!pen_ || pen_->foreground != pen.foreground) {
    separate();
    AppendColour(true, pen.foreground, out);
  }
  if (!pen_ || pen_->background != pen.background) {
    separate();
    AppendColour(false, pen.background, out);
  }
  if (pen.blink && (!pen_ || !pen_->blink)) {
    separate();
    out += '5';
  } else if (!pen.blink && pen_ && pen_->blink) {
    // Needed only when the known pen blinks: with an unknown pen the leading 0 has already
    // switched blinking off.
    separate();
    out += "25";
  }
  out += 'm';
  pen_ = pen;
}

void ScreenRenderer::PutLook(const Look& look, std::string& out) {
  // A blank glyph needs just the right background, so a pen with another foreground or blink is
  // left as it is.
  if (!BlankGlyph(look.character) || !pen_ || pen_->background != look.background) {
    SetPen(Pen{look.foreground, look.background, look.blink}, out);
  }
  out += cp437::kToUtf8[look.character].View();
  ++at_column_;
  if (at_column_ > terminal_columns_) {
    at_column_ = 0;  // the terminal holds a pending wrap: position unknown
    at_row_ = 0;
  }
}

void ScreenRenderer::FillBorder(int count, const Rgb& border, std::string& out) {
  if (count <= 0) {
    return;
  }
  SetPen(Pen{border, border, false}, out);
  out.append(static_cast<size_t>(count), ' ');
  at_column_ += count;
  if (at_column_ > terminal_columns_) {
    at_column_ = 0;
    at_row_ = 0;
  }
}

void ScreenRenderer::Redraw(const std::array<Look, TextScreen::kCells>& looks,
                            Rgb border,
                            std::string& out) {
  for (int row = 1; row <= terminal_rows_; ++row) {
    MoveTo(1, row, out);
    const int screen_row = row - origin_row_;
    if (screen_row < 0 || screen_row >= TextScreen::kRows) {
      FillBorder(terminal_columns_, border, out);
      continue;
    }
    FillBorder(origin_column_ - 1, border, out);
    const int shown_columns =
        std::min(TextScreen::kColumns, terminal_columns_ - origin_column_ + 1);
    for (int column = 0; column < shown_columns; ++column) {
      PutLook(looks[screen_row * TextScreen::kColumns + column], out);
    }
    // For 121 columns and an 80-column screen the left border takes 20 and this one 121 - 20 - 80
    // = 21; an odd column goes to the right.
    FillBorder(terminal_columns_ - (origin_column_ - 1) - shown_columns, border, out);
  }
  sent_ = looks;
  sent_border_ = border;
}

void ScreenRenderer::Update(const std::array<Look, TextScreen::kCells>& looks, std::string& out) {
  const int shown_rows = std::min(TextScreen::kRows, terminal_rows_ - origin_row_ + 1);
  const int shown_columns = std::min(TextScreen::kColumns, terminal_columns_ - origin_column_ + 1);
  for (int row = 0; row < shown_rows; ++row) {
    for (int column = 0; column < shown_columns; ++column) {
      const int index = row * TextScreen::kColumns + column;
      if (looks[index] == sent_[index]) {
        continue;
      }
      const int terminal_column = origin_column_ + column;
      const int terminal_row = origin_row_ + row;
      // Over a short gap of unchanged cells in the pen already set, rewriting them is
      // cheaper than a cursor move.
      if (at_row_ == terminal_row && at_column_ > 0 && terminal_column > at_column_ &&
          terminal_column - at_column_ <= 2 && pen_) {
        // With columns 5 and 8 changed, the cursor stands at 6 after the first: two one-byte
        // characters beat the four bytes of ESC[2C. A longer UTF-8 glyph or a pen change would
        // lose that gain, so either rules the rewrite out. After a rewrite MoveTo finds the cursor
        // in place and sends nothing.
        bool same_pen = true;
        for (int c = at_column_; c < terminal_column; ++c) {
          const Look& gap = looks[row * TextScreen::kColumns + (c - origin_column_)];
          const bool fits = BlankGlyph(gap.character)
                                ? gap.background == pen_->background
                                : Pen{gap.foreground, gap.background, gap.blink} == *pen_;
          same_pen = same_pen && fits && cp437::kToUtf8[gap.character].length == 1;
        }
        if (same_pen) {
          for (int c = at_column_; c < terminal_column; ++c) {
            PutLook(looks[row * TextScreen::kColumns + (c - origin_column_)], out);
          }
        }
      }
      MoveTo(terminal_column, terminal_row, out);
      PutLook(looks[index], out);
      sent_[index] = looks[index];
    }
  }
}

void ScreenRenderer::Render(const DisplayFrame& frame, std::string& out) {
  std::array<Rgb, 16> shown{};
  for (int colour = 0; colour < 16; ++colour) {
    shown[colour] = Shown(frame.text_colours[colour]);
  }
  std::array<Look, TextScreen::kCells> looks{};
  for (int i = 0; i < TextScreen::kCells; ++i) {
    const ScreenCell& cell = frame.cells[i];
    const Rgb background = shown[frame.BackgroundColour(cell)];
    const bool blink = frame.Blinks(cell);
    // Blank cells get their background as foreground and no blink, so a change in attributes
    // nobody can see does not make the cell differ from the one sent.
    looks[i] = BlankGlyph(cell.character)
                   ? Look{cell.character, background, background, false}
                   : Look{cell.character, shown[cell.Foreground()], background, blink};
  }
  const Rgb border = Shown(frame.border);

  const size_t start = out.size();
  // Nothing is assumed about pen or position from the previous call: the first output starts with
  // an absolute move and a full pen.
  pen_.reset();
  at_column_ = 0;
  at_row_ = 0;
  // Update never touches the area around the screen, so a new border colour needs the full
  // repaint.
  if (full_redraw_ || border != sent_border_) {
    Redraw(looks, border, out);
    full_redraw_ = false;
  } else {
    Update(looks, out);
  }
  const bool wrote = out.size() != start;
  if (frame.cursor.visible) {
    const int column = origin_column_ + frame.cursor.column - 1;
    const int row = origin_row_ + frame.cursor.row - 1;
    if ((wrote || cursor_column_ != column || cursor_row_ != row) && column <= terminal_columns_ &&
        row <= terminal_rows_) {
      // Forgetting the column makes MoveTo send an absolute position, wherever the cell output
      // ended.
      at_column_ = 0;
      MoveTo(column, row, out);
      cursor_column_ = column;
      cursor_row_ = row;
    }
  }
}
