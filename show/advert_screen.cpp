// The advertisement screen, turned from its two editable layers (advert_art.h) into the
// 4,000-byte cell image at compile time. The checks below stop the build on the slips that
// are easy to make while editing the art: a row past column 80, a character the screen
// should not carry, a drawn character with no colour, art on a row that must stay blank.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "show/advert_art.h"
#include "show/screen_images.h"

namespace {

using AdvertArt::Layer;

// Blanks are spaces in light grey on black, the cleared cell of a DOS screen, so that
// anything reading the screen sees an ordinary empty cell.
constexpr ScreenCell kBlankCell = {.character = ' ', .attribute = 0x07};

// Rows that carry nothing, 1-based; the scroller of the show runs along row 22.
constexpr std::array<int, 15> kBlankRows = {1, 2, 3, 4, 13, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

constexpr bool IsPrintableAscii(char c) {
  return c >= 0x20 && c <= 0x7E;
}

// The colour digit's value, or -1 for anything that is not a hex digit.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

constexpr char CharAt(std::string_view row, std::size_t column) {
  return column < row.size() ? row[column] : ' ';
}

// 1-based number of the first row that breaks the rule, or 0 when every row keeps it; the
// compiler shows the number when an assertion fails.
template <typename Rule>
constexpr int FirstRowBreaking(Rule rule) {
  for (int row = 0; row < TextScreen::kRows; ++row) {
    if (!rule(static_cast<std::size_t>(row))) {
      return row + 1;
    }
  }
  return 0;
}

constexpr bool FitsTheScreen(std::size_t row) {
  return AdvertArt::kCharacters[row].size() <= TextScreen::kColumns &&
         AdvertArt::kColours[row].size() <= TextScreen::kColumns;
}

// A trailing blank is invisible in the source and usually a slip of alignment.
constexpr bool EndsInArt(std::size_t row) {
  const std::string_view text = AdvertArt::kCharacters[row];
  return text.empty() || text.back() != ' ';
}

constexpr bool IsPrintable(std::size_t row) {
  const std::string_view text = AdvertArt::kCharacters[row];
  return std::all_of(text.begin(), text.end(), IsPrintableAscii);
}

// Every colour digit is a hex digit or a blank, and every drawn character has a visible
// colour under it (0 would be black on black).
constexpr bool IsColouredWhereDrawn(std::size_t row) {
  const std::string_view text = AdvertArt::kCharacters[row];
  const std::string_view colours = AdvertArt::kColours[row];
  for (char digit : colours) {
    if (digit != ' ' && HexDigitValue(digit) < 0) {
      return false;
    }
  }
  for (std::size_t column = 0; column < text.size(); ++column) {
    if (text[column] != ' ' && HexDigitValue(CharAt(colours, column)) < 1) {
      return false;
    }
  }
  return true;
}

constexpr int FirstBlankRowWithArt() {
  for (int row : kBlankRows) {
    if (!AdvertArt::kCharacters[static_cast<std::size_t>(row - 1)].empty()) {
      return row;
    }
  }
  return 0;
}

static_assert(FirstRowBreaking(FitsTheScreen) == 0, "a row runs past column 80");
static_assert(FirstRowBreaking(EndsInArt) == 0, "a row of art ends in a blank");
static_assert(FirstRowBreaking(IsPrintable) == 0, "a character is not printable ASCII");
static_assert(FirstRowBreaking(IsColouredWhereDrawn) == 0,
              "a drawn character has no colour, or a colour digit is not hex");
static_assert(FirstBlankRowWithArt() == 0, "a row that must stay blank carries art");

// Drawn characters take their colour as the foreground on black, blink off.
constexpr CellImage BuildImage(const Layer& characters, const Layer& colours) {
  CellImage image{};
  image.fill(kBlankCell);
  for (std::size_t row = 0; row < characters.size(); ++row) {
    for (std::size_t column = 0; column < characters[row].size(); ++column) {
      const char c = characters[row][column];
      if (c == ' ') {
        continue;
      }
      image[row * TextScreen::kColumns + column] = {
          .character = static_cast<uint8_t>(c),
          .attribute = static_cast<uint8_t>(HexDigitValue(CharAt(colours[row], column)))};
    }
  }
  return image;
}

}  // namespace

constexpr CellImage AdvertScreen = BuildImage(AdvertArt::kCharacters, AdvertArt::kColours);

static_assert(std::all_of(AdvertScreen.begin(),
                          AdvertScreen.end(),
                          [](const ScreenCell& cell) {
                            return cell.Background() == 0 && !cell.Blink() &&
                                   IsPrintableAscii(static_cast<char>(cell.character));
                          }),
              "every cell is printable ASCII on black, blink off");
