// ANSI art is drawn the way ANSI.SYS and the art scene's editors draw it, because that is
// the look the artist saw: the rules that matter are the bright bit that outlives colour
// changes, the ANSI colour order turned into the PC's, the jump to the next row as soon as
// column 80 is written, LF taken as CR+LF, and every byte that is not a known control
// drawn as its glyph.

#include "board/art.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

#include "board/board_error.h"
#include "files/visible_text.h"
#include "palette/palette_effects.h"
#include "pc/video_bios.h"
#include "show/board_block.h"

namespace {

constexpr int kColumns = TextScreen::kColumns;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;

// ANSI colour n is PC colour kPcColour[n]: red and blue change places, and so do yellow
// and cyan.
constexpr std::array<uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The art's cells as they are drawn, `width` columns a row, counting its rows and keeping
// the cells of one window of it: memory for the window alone, whatever the file draws.
class Canvas {
 public:
  Canvas(const std::string& name, const ArtWindow& window, int width)
      : name_(name), window_(window), width_(width) {
    window_.rows = std::max(window_.rows, 0);
    kept_columns_ = std::clamp(width_ - window_.first_column0, 0, std::max(window_.columns, 0));
  }

  void Put(int row0, int column0, ScreenCell cell) {
    if (row0 >= art::kMaxRows) {
      throw BoardError(name_ + ": the art runs past row " + std::to_string(art::kMaxRows));
    }
    rows_ = std::max(rows_, row0 + 1);
    ScreenCell* kept = Kept(row0, column0);
    if (kept != nullptr) {
      *kept = cell;
    }
  }
  void Clear(int row0, int first_column0, int last_column0, ScreenCell blank) {
    if (row0 >= rows_) {
      return;  // rows not drawn yet are blank anyway
    }
    for (int column0 = std::max(first_column0, window_.first_column0);
         column0 <= last_column0 && column0 < window_.first_column0 + kept_columns_; ++column0) {
      ScreenCell* kept = Kept(row0, column0);
      if (kept != nullptr) {
        *kept = blank;
      }
    }
  }
  // Rows `first_row0` to `last_row0` cleared, touching only those kept.
  void ClearRows(int first_row0, int last_row0, ScreenCell blank) {
    const int from = std::max(first_row0, window_.first_row0);
    const int to = std::min({last_row0, rows_ - 1, window_.first_row0 + window_.rows - 1});
    for (int row0 = from; row0 <= to; ++row0) {
      Clear(row0, 0, width_ - 1, blank);
    }
  }
  int Rows() const { return rows_; }
  int Columns() const { return width_; }
  int LastRow() const { return art::kMaxRows - 1; }
  int NextRow(int row0, ScreenCell) const { return std::min(row0 + 1, art::kMaxRows); }

  void TakeInto(Art& art) {
    art.rows = rows_;
    art.columns = width_;
    art.kept = window_;
    art.kept_rows = kept_rows_;
    art.kept_columns = kept_columns_;
    art.cells = std::move(cells_);
  }

 private:
  ScreenCell* Kept(int row0, int column0) {
    const int row = row0 - window_.first_row0;
    const int column = column0 - window_.first_column0;
    if (row < 0 || row >= window_.rows || column < 0 || column >= kept_columns_) {
      return nullptr;
    }
    if (row >= kept_rows_) {
      kept_rows_ = row + 1;
      cells_.resize(static_cast<std::size_t>(kept_rows_) * static_cast<std::size_t>(kept_columns_),
                    art::kBlank);
    }
    return &cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(kept_columns_) +
                   static_cast<std::size_t>(column)];
  }

  std::string name_;
  ArtWindow window_;
  int width_;
  int rows_ = 0;
  int kept_rows_ = 0;
  int kept_columns_ = 0;
  std::vector<ScreenCell> cells_;
};

// The 25 rows of a terminal's screen: writing past the last row scrolls it up, as the BIOS's
// teletype output under ANSI.SYS does.
class Screen {
 public:
  Screen() { cells_.fill(art::kBlank); }

  void Put(int row0, int column0, ScreenCell cell) {
    cells_[static_cast<std::size_t>(row0 * kColumns + column0)] = cell;
  }
  void Clear(int row0, int first_column0, int last_column0, ScreenCell blank) {
    for (int column0 = first_column0; column0 <= last_column0; ++column0) {
      cells_[static_cast<std::size_t>(row0 * kColumns + column0)] = blank;
    }
  }
  void ClearRows(int first_row0, int last_row0, ScreenCell blank) {
    for (int row0 = std::max(first_row0, 0); row0 <= std::min(last_row0, LastRow()); ++row0) {
      Clear(row0, 0, kColumns - 1, blank);
    }
  }
  int Rows() const { return TextScreen::kRows; }
  int Columns() const { return kColumns; }
  int LastRow() const { return TextScreen::kRows - 1; }
  // The row after `row0`, scrolling the screen when there is none.
  int NextRow(int row0, ScreenCell blank) {
    if (row0 < LastRow()) {
      return row0 + 1;
    }
    std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - kColumns, cells_.end(), blank);
    return row0;
  }
  const std::array<ScreenCell, TextScreen::kCells>& Cells() const { return cells_; }

 private:
  std::array<ScreenCell, TextScreen::kCells> cells_{};
};

struct Pen {
  uint8_t foreground = 7;  // PC colour 0-7
  uint8_t background = 0;
  bool bright = false;
  bool blink = false;
  bool reverse = false;

  uint8_t Attribute() const {
    const uint8_t fore = reverse ? background : foreground;
    const uint8_t back = reverse ? foreground : background;
    return static_cast<uint8_t>(fore | (bright ? 0x08 : 0) | back << 4 | (blink ? 0x80 : 0));
  }
};

// What a terminal playing the art does beyond drawing it; a still picture needs none of it.
class AnsiEvents {
 public:
  virtual ~AnsiEvents() = default;
  // The bytes up to `end` have been taken.
  virtual void Taken(std::size_t end) = 0;
  // The line speed sequence, with its speed number.
  virtual void Speed(int code) = 0;
  // Text colour `pc_colour` is now `colour`.
  virtual void Colour(int pc_colour, AnsiColour colour) = 0;
};

// Draws on a Canvas (the art, growing downwards) or a Screen (a terminal's 25 rows).
template <class Surface>
class AnsiReader {
 public:
  explicit AnsiReader(Surface& surface, AnsiEvents* events = nullptr)
      : surface_(surface), events_(events) {}

  void Read(std::span<const uint8_t> data) {
    std::size_t i = 0;
    while (i < data.size()) {
      const uint8_t byte = data[i];
      if (byte == kEndOfFile) {
        break;
      }
      if (byte == kEscape && i + 1 < data.size() && data[i + 1] == '[') {
        i = Sequence(data, i + 2);
      } else if (byte == kEscape && i + 1 < data.size() && data[i + 1] == ']') {
        i = OperatingSystemCommand(data, i + 2);
      } else if (byte == kEscape && i + 1 < data.size() &&
                 (data[i + 1] == 'P' || data[i + 1] == '_' || data[i + 1] == '^')) {
        i = CommandString(data, i + 2);
      } else {
        if (byte == kCarriageReturn) {
          column_ = 0;
        } else if (byte == kLineFeed) {
          NextRow();
        } else {
          surface_.Put(row_, column_, {.character = byte, .attribute = pen_.Attribute()});
          if (++column_ == surface_.Columns()) {
            NextRow();
          }
        }
        ++i;
      }
      if (events_ != nullptr) {
        events_->Taken(i);
      }
    }
  }

  int Row() const { return row_; }
  int Column() const { return column_; }
  // ESC[?33h turns iCE colours on, ESC[?33l off; the last one the art sends holds.
  bool IceSequence() const { return ice_sequence_; }
  // PabloDraw's 24-bit colour, ESC[0;r;g;bt (background) or ESC[1;r;g;bt (foreground).
  bool TrueColour() const { return true_colour_; }

 private:
  static constexpr int kMaxParameters = 16;
  static constexpr int kMaxParameter = 9999;
  static constexpr uint8_t kBell = 0x07;
  static constexpr int kSetColour = 4;  // OSC 4: index;colour pairs
  static constexpr int kIceMode = 33;   // the private mode of ESC[?33h

  void NextRow() {
    column_ = 0;
    row_ = surface_.NextRow(row_, Erased());
  }

  // Reads an operating system command from just after "ESC]" up to its end (BEL or
  // ESC \), and returns where reading goes on. Only the colour changes of OSC 4 mean
  // anything here, and only to a terminal; a still picture's palette is fixed.
  std::size_t OperatingSystemCommand(std::span<const uint8_t> data, std::size_t i) {
    const std::size_t start = i;
    while (i < data.size() && data[i] != kBell && data[i] != kEscape) {
      ++i;
    }
    const std::string_view text(reinterpret_cast<const char*>(data.data()) + start, i - start);
    if (i < data.size() && data[i] == kBell) {
      i += 1;
    } else if (i + 1 < data.size() && data[i + 1] == '\\') {
      i += 2;
    }  // else an escape that starts what follows: the command ends before it
    if (events_ != nullptr) {
      SetColours(text);
    }
    return i;
  }

  // Skips a device control string, application program command or privacy message (a
  // terminal's font or sound, say: nothing a picture shows) from just after its opening
  // up to its ST (ESC \\), and returns where reading goes on.
  static std::size_t CommandString(std::span<const uint8_t> data, std::size_t i) {
    while (i < data.size() && !(data[i] == kEscape && i + 1 < data.size() && data[i + 1] == '\\')) {
      ++i;
    }
    return std::min(i + 2, data.size());
  }

  // "4;index;colour;index;colour...", a colour "rgb:r/g/b" (1-4 hex digits each) or "#rrggbb";
  // indices are the terminal's (ANSI order), 0-15 here. A pair it cannot read is skipped.
  void SetColours(std::string_view text) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find(';', at), text.size());
      fields.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    if (fields.empty() || fields[0] != "4") {
      return;
    }
    for (std::size_t f = 1; f + 1 < fields.size(); f += 2) {
      const std::optional<int> index = Number(fields[f]);
      const std::optional<AnsiColour> colour = ParseColour(fields[f + 1]);
      if (index && *index < 16 && colour) {
        events_->Colour(kPcColour[static_cast<std::size_t>(*index & 7)] | (*index & 8), *colour);
      }
    }
  }

  static std::optional<int> Number(std::string_view text) {
    if (text.empty() || text.size() > 4) {
      return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') {
        return std::nullopt;
      }
      value = value * 10 + (c - '0');
    }
    return value;
  }

  static std::optional<int> Hex(std::string_view text) {
    if (text.empty() || text.size() > 4) {
      return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) {
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
    // Scaled to 8 bits from however many digits were given.
    const int top = (1 << (4 * static_cast<int>(text.size()))) - 1;
    return (value * 255 + top / 2) / top;
  }

  static std::optional<AnsiColour> ParseColour(std::string_view text) {
    std::optional<int> red;
    std::optional<int> green;
    std::optional<int> blue;
    if (text.size() == 7 && text[0] == '#') {
      red = Hex(text.substr(1, 2));
      green = Hex(text.substr(3, 2));
      blue = Hex(text.substr(5, 2));
    } else if (text.substr(0, 4) == "rgb:") {
      const std::string_view parts = text.substr(4);
      const std::size_t first = parts.find('/');
      const std::size_t second =
          first == std::string_view::npos ? first : parts.find('/', first + 1);
      if (second == std::string_view::npos) {
        return std::nullopt;
      }
      red = Hex(parts.substr(0, first));
      green = Hex(parts.substr(first + 1, second - first - 1));
      blue = Hex(parts.substr(second + 1));
    }
    if (!red || !green || !blue) {
      return std::nullopt;
    }
    return AnsiColour{.red = static_cast<uint8_t>(*red),
                      .green = static_cast<uint8_t>(*green),
                      .blue = static_cast<uint8_t>(*blue)};
  }

  // Reads one control sequence from just after "ESC[" and returns where reading goes on.
  // Parameters are numbers split by ';'; a sequence with a private or intermediate byte is
  // one the art tools did not write, and is skipped whole.
  std::size_t Sequence(std::span<const uint8_t> data, std::size_t i) {
    std::array<int, kMaxParameters> parameters{};
    int count = 0;
    bool digits = false;
    bool known = true;
    bool private_marker = false;
    uint8_t intermediate = 0;
    const bool private_question = i < data.size() && data[i] == '?';
    for (; i < data.size(); ++i) {
      const uint8_t byte = data[i];
      if (byte >= '0' && byte <= '9') {
        if (count < kMaxParameters) {
          parameters[count] = std::min(parameters[count] * 10 + (byte - '0'), kMaxParameter);
        }
        digits = true;
      } else if (byte == ';') {
        count = std::min(count + 1, kMaxParameters);
        digits = false;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        known = false;  // private marker (?, <, =, >), ':' or intermediate byte
        private_marker = private_marker || byte >= 0x3A;
        intermediate = byte <= 0x2F ? byte : intermediate;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        if (digits || count > 0) {
          count = std::min(count + 1, kMaxParameters);
        }
        if (!private_marker && intermediate == '*' && byte == 'r' && events_ != nullptr) {
          // CSI Ps1 ; Ps2 * r: the line's speed, number Ps2 (see ansi::kLineSpeeds).
          events_->Speed(count > 1 ? parameters[1] : 0);
        }
        if (known) {
          Apply(byte, std::span<const int>(parameters.data(), static_cast<std::size_t>(count)));
        } else if (private_question && intermediate == 0 && count == 1 &&
                   parameters[0] == kIceMode && (byte == 'h' || byte == 'l')) {
          ice_sequence_ = byte == 'h';
        }
        return i + 1;
      } else {
        return i;  // not a sequence after all: the byte is drawn as it stands
      }
    }
    return i;
  }

  static int CountOr1(std::span<const int> parameters) {
    return parameters.empty() || parameters[0] == 0 ? 1 : parameters[0];
  }

  void Apply(uint8_t final_byte, std::span<const int> parameters) {
    const int n = CountOr1(parameters);
    switch (final_byte) {
      case 'A':
        row_ = std::max(row_ - n, 0);
        break;
      case 'B':
        row_ = std::min(row_ + n, surface_.LastRow());
        break;
      case 'C':
        column_ = std::min(column_ + n, surface_.Columns() - 1);
        break;
      case 'D':
        column_ = std::max(column_ - n, 0);
        break;
      case 'H':
      case 'f': {
        const int row = parameters.size() > 0 && parameters[0] > 0 ? parameters[0] : 1;
        const int column = parameters.size() > 1 && parameters[1] > 0 ? parameters[1] : 1;
        row_ = std::min(row - 1, surface_.LastRow());
        column_ = std::min(column, surface_.Columns()) - 1;
        break;
      }
      case 's':
        saved_row_ = row_;
        saved_column_ = column_;
        break;
      case 'u':
        row_ = saved_row_;
        column_ = saved_column_;
        break;
      case 'J':
        EraseDisplay(parameters.empty() ? 0 : parameters[0]);
        break;
      case 'K':
        EraseLine(parameters.empty() ? 0 : parameters[0]);
        break;
      case 'm':
        SelectGraphics(parameters);
        break;
      case 't':
        true_colour_ = true_colour_ || parameters.size() == 4;
        break;
      default:
        break;  // anything else leaves the picture as it is
    }
  }

  ScreenCell Erased() const { return {.character = ' ', .attribute = pen_.Attribute()}; }

  void EraseDisplay(int mode) {
    if (mode == 2) {
      surface_.ClearRows(0, surface_.Rows() - 1, Erased());
      row_ = 0;  // ANSI.SYS homes the cursor on a full erase
      column_ = 0;
      return;
    }
    EraseLine(mode);
    const int from = mode == 0 ? row_ + 1 : 0;
    const int to = mode == 0 ? surface_.Rows() - 1 : row_ - 1;
    surface_.ClearRows(from, to, Erased());
  }

  void EraseLine(int mode) {
    const int first = mode == 0 ? column_ : 0;
    const int last = mode == 1 ? column_ : surface_.Columns() - 1;
    surface_.Clear(row_, first, last, Erased());
  }

  void SelectGraphics(std::span<const int> parameters) {
    if (parameters.empty()) {
      pen_ = Pen{};
      return;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const int p = parameters[i];
      if (p == 0) {
        pen_ = Pen{};
      } else if (p == 1) {
        pen_.bright = true;
      } else if (p == 5) {
        pen_.blink = true;
      } else if (p == 7) {
        pen_.reverse = true;
      } else if (p == 22) {
        pen_.bright = false;
      } else if (p == 25) {
        pen_.blink = false;
      } else if (p == 27) {
        pen_.reverse = false;
      } else if (p >= 30 && p <= 37) {
        pen_.foreground = kPcColour[static_cast<std::size_t>(p - 30)];
      } else if (p == 39) {
        pen_.foreground = 7;
      } else if (p >= 40 && p <= 47) {
        pen_.background = kPcColour[static_cast<std::size_t>(p - 40)];
      } else if (p == 49) {
        pen_.background = 0;
      } else if (p == 38 || p == 48) {
        // 256-colour and 24-bit extensions: the show's palette is fixed, so the colour is
        // skipped together with its own parameters.
        if (i + 1 < parameters.size() && parameters[i + 1] == 5) {
          i += 2;
        } else if (i + 1 < parameters.size() && parameters[i + 1] == 2) {
          i += 4;
        }
      }
    }
  }

  Surface& surface_;
  AnsiEvents* events_ = nullptr;
  Pen pen_;
  int row_ = 0;
  int column_ = 0;
  int saved_row_ = 0;
  int saved_column_ = 0;
  bool ice_sequence_ = false;
  bool true_colour_ = false;
};

// Binary text: rows of `width` cells, a character and an attribute each, one after the other.
class BinaryCells {
 public:
  BinaryCells(const std::string& name, const ArtWindow& window, int width)
      : canvas_(name, window, width), width_(static_cast<std::size_t>(width)) {}
  void Put(uint8_t character, uint8_t attribute) {
    canvas_.Put(static_cast<int>(next_ / width_), static_cast<int>(next_ % width_),
                {.character = character, .attribute = attribute});
    ++next_;
  }
  void TakeInto(Art& art) { canvas_.TakeInto(art); }

 private:
  Canvas canvas_;
  std::size_t width_;
  std::size_t next_ = 0;
};

uint16_t Word(std::span<const uint8_t> data, std::size_t offset) {
  return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
}

// XBin: "XBIN" 0x1A, width and height (16 bits each), font height, flags, then the palette
// (48 bytes) and the font when their flags say so, then the cells, raw or run-length
// compressed row by row.
namespace xbin {
constexpr std::size_t kHeaderBytes = 11;
constexpr uint8_t kPaletteFlag = 0x01;
constexpr uint8_t kFontFlag = 0x02;
constexpr uint8_t kCompressFlag = 0x04;
constexpr uint8_t kNonBlinkFlag = 0x08;
constexpr uint8_t kFiveTwelveFlag = 0x10;
}  // namespace xbin

// Runs of one byte: the top two bits say what repeats (00 nothing, 01 the character,
// 10 the attribute, 11 both), the low six bits the count less one.
void Decompress(std::span<const uint8_t> data,
                std::size_t cells,
                const std::string& name,
                BinaryCells& out) {
  std::size_t made = 0;
  std::size_t i = 0;
  auto need = [&](std::size_t n) {
    if (i + n > data.size()) {
      throw BoardError(name + ": the compressed cells end before the art does");
    }
  };
  while (made < cells) {
    need(1);
    const uint8_t run = data[i++];
    const int type = run >> 6;
    const std::size_t count = std::min<std::size_t>((run & 0x3F) + 1u, cells - made);
    if (type == 0) {
      need(count * 2);
      for (std::size_t k = 0; k < count; ++k, i += 2) {
        out.Put(data[i], data[i + 1]);
      }
    } else if (type == 3) {
      need(2);
      for (std::size_t k = 0; k < count; ++k) {
        out.Put(data[i], data[i + 1]);
      }
      i += 2;
    } else {
      need(1 + count);
      const uint8_t repeated = data[i++];
      for (std::size_t k = 0; k < count; ++k) {
        const uint8_t own = data[i++];
        out.Put(type == 1 ? repeated : own, type == 1 ? own : repeated);
      }
    }
    made += count;
  }
}

// The standard 16 text colours, as the show's reference palette gives them.
constexpr std::array<uint8_t, 48> StandardColours() {
  std::array<uint8_t, 48> colours{};
  for (std::size_t c = 0; c < 16; ++c) {
    const RgbTriple& entry = ReferencePalette[kTextColourRegister[c] + 1u];
    colours[3 * c] = entry.red;
    colours[3 * c + 1] = entry.green;
    colours[3 * c + 2] = entry.blue;
  }
  return colours;
}

void ReadXBin(std::span<const uint8_t> data,
              const std::string& name,
              const ArtWindow& window,
              Art& art) {
  if (data.size() < xbin::kHeaderBytes || std::memcmp(data.data(), "XBIN\x1A", 5) != 0) {
    throw BoardError(name + ": not an XBin file (no \"XBIN\" header)");
  }
  const int width = Word(data, 5);
  const int height = Word(data, 7);
  const int font_height = data[9];
  const uint8_t flags = data[10];
  if ((flags & xbin::kFiveTwelveFlag) != 0) {
    throw BoardError(name + ": the XBin art brings a 512-character font; the show takes 256");
  }
  if ((flags & xbin::kFontFlag) != 0 && font_height != board_block::kFontHeight) {
    throw BoardError(name + ": the XBin art's font is 8x" + std::to_string(font_height) +
                     "; the show's 25 rows take an 8x16 font only");
  }
  if (width == 0 || height == 0) {
    throw BoardError(name + ": the XBin art is empty (" + std::to_string(width) + "x" +
                     std::to_string(height) + ")");
  }
  if (width > art::kMaxColumns) {
    throw BoardError(name + ": the XBin art is " + std::to_string(width) +
                     " columns wide; the show has 80 and takes at most " +
                     std::to_string(art::kMaxColumns));
  }
  std::span<const uint8_t> body = data.subspan(xbin::kHeaderBytes);
  if ((flags & xbin::kPaletteFlag) != 0) {
    std::array<uint8_t, 48> colours{};
    if (body.size() < colours.size()) {
      throw BoardError(name + ": the XBin file ends inside its palette");
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
      if (body[i] > 63) {
        throw BoardError(name + ": the XBin palette's colour " + std::to_string(i / 3) +
                         " has an intensity of " + std::to_string(body[i]) + "; a VGA takes 0-63");
      }
      colours[i] = body[i];
    }
    if (colours != StandardColours()) {
      art.palette = colours;
    }
    body = body.subspan(colours.size());
  }
  if ((flags & xbin::kFontFlag) != 0) {
    if (body.size() < board_block::kFontBytes) {
      throw BoardError(name + ": the XBin file ends inside its font");
    }
    art.font.assign(body.begin(), body.begin() + board_block::kFontBytes);
    body = body.subspan(board_block::kFontBytes);
  }
  const std::size_t cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  BinaryCells out(name, window, width);
  if ((flags & xbin::kCompressFlag) != 0) {
    Decompress(body, cells, name, out);
  } else {
    if (body.size() < cells * 2) {
      throw BoardError(name + ": the XBin file holds " + std::to_string(body.size()) +
                       " bytes of cells; its header promises " + std::to_string(cells * 2));
    }
    for (std::size_t i = 0; i < cells * 2; i += 2) {
      out.Put(body[i], body[i + 1]);
    }
  }
  out.TakeInto(art);
  if ((flags & xbin::kNonBlinkFlag) != 0) {
    art.ice = true;
    art.ice_source = "the XBin header's non-blink flag";
  }
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<ArtFormat> ArtFormatOf(const std::string& file_name) {
  const std::string name = Lower(file_name);
  auto ends_with = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
  };
  if (ends_with(".ans")) {
    return ArtFormat::kAnsi;
  }
  if (ends_with(".bin")) {
    return ArtFormat::kBinaryText;
  }
  if (ends_with(".xb")) {
    return ArtFormat::kXBin;
  }
  return std::nullopt;
}

Art ReadArt(std::span<const uint8_t> file,
            ArtFormat format,
            const std::string& name,
            const ArtWindow& window) {
  const SaucedFile sauced = ReadSauce(file);
  Art art;
  art.format = format;
  art.sauce = sauced.sauce;
  std::span<const uint8_t> data = sauced.content;
  switch (format) {
    case ArtFormat::kAnsi: {
      // Art made wider than the screen wraps where its editor wrapped it.
      int width = kColumns;
      const bool character_art = art.sauce && art.sauce->data_type == sauce::kDataTypeCharacter;
      if (character_art && art.sauce->info1 > kColumns) {
        width = std::min<int>(art.sauce->info1, art::kMaxColumns);
      } else if (character_art && art.sauce->info1 > 0 && art.sauce->info1 < kColumns) {
        art.warnings.push_back(name + ": its SAUCE record makes it " +
                               std::to_string(art.sauce->info1) +
                               " columns wide; it is drawn on 80");
      }
      Canvas canvas(name, window, width);
      AnsiReader<Canvas> reader(canvas);
      reader.Read(data);
      canvas.TakeInto(art);
      if (reader.IceSequence()) {
        art.ice = true;
        art.ice_source = "ESC[?33h in the art";
      }
      if (reader.TrueColour()) {
        art.warnings.push_back(name +
                               ": it sets 24-bit colours (ESC[...t, PabloDraw's); the show "
                               "has the VGA's 16 and leaves them out");
      }
      break;
    }
    case ArtFormat::kBinaryText: {
      int width = kColumns;
      if (art.sauce && art.sauce->data_type == sauce::kDataTypeBinaryText &&
          art.sauce->file_type > 0) {
        width = art.sauce->file_type * 2;
      }
      // The end-of-file byte before SAUCE makes the cells one byte too many.
      if (data.size() % 2 == 1 && data.back() == kEndOfFile) {
        data = data.first(data.size() - 1);
      }
      BinaryCells out(name, window, width);
      for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        out.Put(data[i], data[i + 1]);
      }
      out.TakeInto(art);
      break;
    }
    case ArtFormat::kXBin:
      ReadXBin(data, name, window, art);
      break;
  }
  if (art.sauce && !art.sauce->font.empty() && art.sauce->font.rfind("IBM VGA", 0) != 0) {
    art.warnings.push_back(name + ": its SAUCE record names the font \"" +
                           visible_text::Visible(art.sauce->font) +
                           "\"; the show draws the IBM VGA's");
  }
  if (art.rows == 0) {
    throw BoardError(name + ": the art draws nothing");
  }
  if (art.sauce && art.sauce->ice) {
    art.ice_source = art.ice ? art.ice_source + " and the SAUCE record's iCE flag"
                             : "the SAUCE record's iCE flag";
    art.ice = true;
  }
  return art;
}

void PlayAnsi(std::span<const uint8_t> file, const std::function<void(const AnsiScreen&)>& after) {
  // The time a byte takes depends on the speed in force when it is sent, so the clock moves
  // before a speed sequence takes effect.
  class Player final : public AnsiEvents {
   public:
    Player(std::span<const uint8_t> content,
           const std::function<void(const AnsiScreen&)>& after_each)
        : content_(content), after_(after_each) {}
    void Taken(std::size_t end) override {
      // The iCE mode, a terminal's alone, is the whole of its sequence.
      const std::string_view piece(reinterpret_cast<const char*>(content_.data()) + screen_.taken,
                                   end - screen_.taken);
      if (piece == "\x1b[?33h" || piece == "\x1b[?33l") {
        screen_.ice = piece.back() == 'h';
      }
      if (screen_.speed_bps != 0) {
        bits_ += static_cast<uint64_t>(end - screen_.taken) * ansi::kBitsPerCharacter;
        screen_.time_us = start_us_ + bits_ * 1'000'000 / screen_.speed_bps;
      }
      screen_.taken = end;
      if (pending_speed_) {
        SetSpeed(*pending_speed_);
        pending_speed_.reset();
      }
      screen_.cells = surface_.Cells();
      screen_.cursor_row0 = reader_.Row();
      screen_.cursor_column0 = reader_.Column();
      after_(screen_);
    }
    void Speed(int code) override { pending_speed_ = code; }
    void Colour(int pc_colour, AnsiColour colour) override {
      screen_.colours[static_cast<std::size_t>(pc_colour)] = colour;
    }
    void Read(std::span<const uint8_t> content) { reader_.Read(content); }

   private:
    void SetSpeed(int code) {
      // An unknown number leaves the speed as it was.
      if (code < 0 || code >= static_cast<int>(ansi::kLineSpeeds.size())) {
        return;
      }
      start_us_ = screen_.time_us;
      bits_ = 0;
      screen_.speed_bps = ansi::kLineSpeeds[static_cast<std::size_t>(code)];
    }

    std::span<const uint8_t> content_;
    const std::function<void(const AnsiScreen&)>& after_;
    Screen surface_;
    AnsiReader<Screen> reader_{surface_, this};
    AnsiScreen screen_;
    std::optional<int> pending_speed_;
    uint64_t start_us_ = 0;  // when the speed in force was set
    uint64_t bits_ = 0;      // sent since then
  };
  const std::span<const uint8_t> content = ReadSauce(file).content;
  Player player(content, after);
  player.Read(content);
}
