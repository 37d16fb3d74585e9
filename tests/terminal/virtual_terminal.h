#pragma once

// A small terminal for tests: it takes the bytes the host writes and keeps what a real
// terminal would show, so a test can compare whole screens instead of byte strings. It
// knows the sequences the host uses (cursor moves, SGR colours, the alternate screen,
// cursor visibility and shape, synchronized output, palette sets) and counts anything else
// as unknown, which tests expect to stay at zero.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TermColour {
  enum class Kind { kDefault, kIndexed, kRgb };
  Kind kind = Kind::kDefault;
  int index = 0;                         // kIndexed
  uint8_t red = 0, green = 0, blue = 0;  // kRgb

  static TermColour Indexed(int i) { return TermColour{Kind::kIndexed, i, 0, 0, 0}; }
  static TermColour Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return TermColour{Kind::kRgb, 0, r, g, b};
  }
  friend bool operator==(const TermColour&, const TermColour&) = default;
};

struct TermCell {
  char32_t character = U' ';
  TermColour foreground;
  TermColour background;
  bool blink = false;

  friend bool operator==(const TermCell&, const TermCell&) = default;
};

class VirtualTerminal {
 public:
  VirtualTerminal(int columns, int rows);

  void Feed(std::string_view bytes);
  // The user's screen before the program: text at the cursor, as a shell leaves it.
  void Type(std::string_view utf8) { Feed(utf8); }

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  // 1-based, on the screen now shown.
  const TermCell& At(int column, int row) const;
  // A row of the screen now shown, as UTF-8, trailing blanks kept.
  std::string RowText(int row) const;

  bool alt_screen = false;
  bool cursor_visible = true;
  int cursor_shape = 0;  // DECSCUSR parameter
  int cursor_column = 1;
  int cursor_row = 1;
  int sync_depth = 0;  // 2026 set minus reset; stays 0 or 1 in well-formed output
  int unknown = 0;     // sequences this terminal does not know
  std::string last_unknown;
  // Palette as set by OSC 4 (index -> colour_text), OSC 10 (foreground), OSC 11 (background).
  std::map<int, std::string> palette;
  std::optional<std::string> foreground_text;
  std::optional<std::string> background_text;
  // Every palette set in order, as "4;index;colour_text", "10;colour_text" or "11;colour_text".
  std::vector<std::string> palette_log;

 private:
  using Grid = std::vector<TermCell>;
  Grid& Screen() { return alt_screen ? alt_ : main_; }
  const Grid& Screen() const { return alt_screen ? alt_ : main_; }
  void Print(char32_t c);
  void LineFeed();
  void Csi(std::string_view params, char final_byte);
  void Sgr(std::string_view params);
  void Osc(std::string_view body);

  int columns_;
  int rows_;
  Grid main_;
  Grid alt_;
  TermCell pen_;
  bool pending_wrap_ = false;
  int saved_column_ = 1;
  int saved_row_ = 1;
  // Parser state between Feed calls.
  std::string sequence_;
  uint32_t utf8_ = 0;
  int utf8_left_ = 0;
};
