// The advertisement image against its layout: which areas may carry art and in which
// colours, the rows that stay blank, the columns where each field sits. The art itself is
// free; only its frame is checked here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "show/screen_images.h"

namespace {

constexpr uint8_t kBlankAttribute = 0x07;
constexpr std::string_view kLineArt = "/\\_|-' ";

// Rows and columns are 1-based, as on the screen.
const ScreenCell& Cell(int row, int column) {
  return AdvertScreen[static_cast<std::size_t>((row - 1) * TextScreen::kColumns + column - 1)];
}

bool IsDrawn(int row, int column) {
  return Cell(row, column).character != ' ';
}

std::string Text(int row, int first_column, int last_column) {
  std::string text;
  for (int column = first_column; column <= last_column; ++column) {
    text += static_cast<char>(Cell(row, column).character);
  }
  return text;
}

struct Area {
  const char* name = "";
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  // Left to right; a logo gives each letter its own.
  std::vector<uint8_t> colours;
};

const std::vector<Area>& LayoutAreas() {
  static const std::vector<Area> areas = {
      {.name = "staff block", .top = 5, .bottom = 7, .left = 5, .right = 24, .colours = {15}},
      {.name = "small logo",
       .top = 5,
       .bottom = 8,
       .left = 27,
       .right = 55,
       .colours = {14, 2, 5, 9}},
      {.name = "group and site", .top = 5, .bottom = 6, .left = 57, .right = 68, .colours = {15}},
      {.name = "large logo",
       .top = 9,
       .bottom = 12,
       .left = 10,
       .right = 73,
       .colours = {12, 11, 10, 6, 13, 15, 14, 12, 11}},
      {.name = "dial-in line", .top = 14, .bottom = 14, .left = 17, .right = 67, .colours = {15}},
      {.name = "access-policy line",
       .top = 15,
       .bottom = 15,
       .left = 17,
       .right = 67,
       .colours = {15}},
  };
  return areas;
}

bool Contains(const Area& area, int row, int column) {
  return row >= area.top && row <= area.bottom && column >= area.left && column <= area.right;
}

TEST(AdvertScreen, EveryCellIsPrintableAsciiOnBlackWithBlinkOff) {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
      const ScreenCell& cell = Cell(row, column);
      EXPECT_GE(cell.character, 0x20);
      EXPECT_LE(cell.character, 0x7E);
      EXPECT_EQ(cell.Background(), 0);
      EXPECT_FALSE(cell.Blink());
      if (cell.character == ' ') {
        EXPECT_EQ(cell.attribute, kBlankAttribute);
      } else {
        EXPECT_NE(cell.Foreground(), 0) << "drawn black on black";
      }
    }
  }
}

TEST(AdvertScreen, NothingIsDrawnOutsideTheLayoutAreas) {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      const bool in_area =
          std::any_of(LayoutAreas().begin(), LayoutAreas().end(),
                      [&](const Area& area) { return Contains(area, row, column); });
      if (!in_area) {
        EXPECT_FALSE(IsDrawn(row, column)) << "row " << row << ", column " << column;
      }
    }
  }
}

TEST(AdvertScreen, BlankRowsHoldOnlySpaces) {
  struct Case {
    const char* name = "";
    int first_row = 0;
    int last_row = 0;
  };
  const Case cases[] = {
      {.name = "above the staff block", .first_row = 1, .last_row = 4},
      {.name = "between the large logo and the dial-in line", .first_row = 13, .last_row = 13},
      {.name = "the scroller's row", .first_row = 22, .last_row = 22},
      {.name = "below the access-policy line", .first_row = 16, .last_row = 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int row = c.first_row; row <= c.last_row; ++row) {
      EXPECT_EQ(Text(row, 1, TextScreen::kColumns), std::string(TextScreen::kColumns, ' '))
          << "row " << row;
    }
  }
}

// Along every row of an area its colours appear in their left-to-right order, and each of
// them is used somewhere in the area.
TEST(AdvertScreen, AreasAreDrawnInTheirColoursFromLeftToRight) {
  for (const Area& area : LayoutAreas()) {
    SCOPED_TRACE(area.name);
    std::vector<bool> used(area.colours.size(), false);
    for (int row = area.top; row <= area.bottom; ++row) {
      std::size_t letter = 0;
      for (int column = area.left; column <= area.right; ++column) {
        if (!IsDrawn(row, column)) {
          continue;
        }
        const uint8_t colour = Cell(row, column).Foreground();
        while (letter < area.colours.size() && area.colours[letter] != colour) {
          ++letter;
        }
        ASSERT_LT(letter, area.colours.size())
            << "colour " << int{colour} << " out of order at row " << row << ", column " << column;
        used[letter] = true;
      }
    }
    for (std::size_t letter = 0; letter < used.size(); ++letter) {
      EXPECT_TRUE(used[letter]) << "colour " << int{area.colours[letter]} << " never drawn";
    }
  }
}

TEST(AdvertScreen, LogosAreDrawnInLineArtOnly) {
  for (const char* name : {"small logo", "large logo"}) {
    SCOPED_TRACE(name);
    const Area& area =
        *std::find_if(LayoutAreas().begin(), LayoutAreas().end(),
                      [&](const Area& a) { return std::string_view(a.name) == name; });
    for (int row = area.top; row <= area.bottom; ++row) {
      for (char c : Text(row, area.left, area.right)) {
        EXPECT_NE(kLineArt.find(c), std::string_view::npos) << "'" << c << "' on row " << row;
      }
    }
  }
}

TEST(AdvertScreen, LargeLogoLettersTakeExactlyTheirColumnsOnTheBaseRow) {
  constexpr int kBaseRow = 12;
  struct Letter {
    int first_column = 0;
    int last_column = 0;
    uint8_t colour = 0;
  };
  constexpr Letter kLetters[] = {
      {.first_column = 10, .last_column = 17, .colour = 12},
      {.first_column = 18, .last_column = 25, .colour = 11},
      {.first_column = 26, .last_column = 33, .colour = 10},
      {.first_column = 34, .last_column = 41, .colour = 6},
      {.first_column = 42, .last_column = 47, .colour = 13},
      {.first_column = 48, .last_column = 55, .colour = 15},
      {.first_column = 56, .last_column = 61, .colour = 14},
      {.first_column = 62, .last_column = 67, .colour = 12},
      {.first_column = 68, .last_column = 73, .colour = 11},
  };
  for (const Letter& letter : kLetters) {
    SCOPED_TRACE(testing::Message()
                 << "letter at columns " << letter.first_column << "-" << letter.last_column);
    EXPECT_TRUE(IsDrawn(kBaseRow, letter.first_column));
    EXPECT_TRUE(IsDrawn(kBaseRow, letter.last_column));
    for (int column = letter.first_column; column <= letter.last_column; ++column) {
      if (IsDrawn(kBaseRow, column)) {
        EXPECT_EQ(Cell(kBaseRow, column).Foreground(), letter.colour) << "column " << column;
      }
    }
  }
}

// A field fills its columns from the first to the last and has a blank on either side.
TEST(AdvertScreen, FieldsFillExactlyTheirColumns) {
  struct Field {
    const char* name = "";
    int row = 0;
    int first_column = 0;
    int last_column = 0;
  };
  const Field fields[] = {
      {.name = "telephone number", .row = 14, .first_column = 17, .last_column = 29},
      {.name = "opening hours", .row = 14, .first_column = 63, .last_column = 67},
      {.name = "policy tag", .row = 15, .first_column = 17, .last_column = 22},
      {.name = "password notice", .row = 15, .first_column = 43, .last_column = 67},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    EXPECT_TRUE(IsDrawn(field.row, field.first_column));
    EXPECT_TRUE(IsDrawn(field.row, field.last_column));
    EXPECT_FALSE(IsDrawn(field.row, field.first_column - 1));
    EXPECT_FALSE(IsDrawn(field.row, field.last_column + 1));
  }
}

TEST(AdvertScreen, StaffBlockHasTwoRoleLabelsAndThreeHandles) {
  for (int row : {5, 6}) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    const std::string label = Text(row, 5, 12);
    EXPECT_EQ(label.back(), ':');
    EXPECT_TRUE(std::all_of(label.begin(), label.end() - 1, [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) != 0;
    })) << "a label of eight characters fills columns 5-12: " << label;
  }
  EXPECT_EQ(Text(7, 5, 12), std::string(8, ' ')) << "the second co-operator has no label";
  for (int row : {5, 6, 7}) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    EXPECT_FALSE(IsDrawn(row, 13));
    EXPECT_TRUE(IsDrawn(row, 14)) << "handle starts in column 14";
  }
}

TEST(AdvertScreen, GroupAndSiteStartInColumn57) {
  for (int row : {5, 6}) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    EXPECT_FALSE(IsDrawn(row, 56));
    EXPECT_TRUE(IsDrawn(row, 57));
  }
  EXPECT_EQ(Text(7, 57, 68), std::string(12, ' '));
}

TEST(AdvertScreen, DialInLineReadsAsANumberThenLineDetailsToColumn58) {
  const std::string number = Text(14, 17, 29);
  EXPECT_EQ(number.find_first_not_of("0123456789()-+ "), std::string::npos) << number;
  EXPECT_GE(std::count_if(number.begin(), number.end(),
                          [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }),
            7)
      << number;
  EXPECT_TRUE(IsDrawn(14, 58)) << "node, speed and standards run to column 58";
  EXPECT_EQ(Text(14, 59, 62), "    ");
}

TEST(AdvertScreen, AccessPolicyLineAsksForASystemPassword) {
  std::string notice = Text(15, 43, 67);
  std::transform(notice.begin(), notice.end(), notice.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  EXPECT_NE(notice.find("password"), std::string::npos) << notice;
}

}  // namespace
