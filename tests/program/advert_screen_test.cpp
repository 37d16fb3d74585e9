// The default advertisement against what the show needs of it: row 22 free for the message,
// nothing that blinks or hides black on black, and the board's own lines in it. The art is
// drawn in boards/moonshell/advert.ans; its look is the VGA golden picture's business.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "show/screen_images.h"

namespace {

constexpr int kMessageRow = 22;

const ScreenCell& Cell(int row, int column) {
  return AdvertScreen[static_cast<std::size_t>((row - 1) * TextScreen::kColumns + column - 1)];
}

std::string Text(int row) {
  std::string text;
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    text += static_cast<char>(Cell(row, column).character);
  }
  return text;
}

TEST(AdvertScreen, EveryCellIsOnBlackWithBlinkOffAndNothingIsDrawnBlackOnBlack) {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
      const ScreenCell& cell = Cell(row, column);
      EXPECT_EQ(cell.Background(), 0);
      EXPECT_FALSE(cell.Blink());
      if (cell.character != ' ') {
        EXPECT_NE(cell.Foreground(), 0) << "drawn black on black";
      }
    }
  }
}

TEST(AdvertScreen, TheMessagesRowIsBlank) {
  EXPECT_EQ(Text(kMessageRow), std::string(TextScreen::kColumns, ' '));
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    EXPECT_EQ(Cell(kMessageRow, column).attribute, 0x07) << "column " << column;
  }
}

// Block letters of code page 437 (full, upper and lower half blocks) in several colours.
TEST(AdvertScreen, TheLogoIsColouredBlockLetters) {
  std::set<uint8_t> colours;
  int blocks = 0;
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      const uint8_t c = Cell(row, column).character;
      if (c == 0xDB || c == 0xDF || c == 0xDC) {
        ++blocks;
        colours.insert(Cell(row, column).Foreground());
      }
    }
  }
  EXPECT_GE(blocks, 150);
  EXPECT_GE(colours.size(), 6u);
}

TEST(AdvertScreen, CarriesTheBoardsNameNumberNodesAndPolicy) {
  std::string screen;
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    screen += Text(row) + "\n";
  }
  for (const char* line : {"Tidepool HQ", "(555)555-0142", "Node 1", "28.8k", "Node 2", "14.4k",
                           "system password required", "Barnacle"}) {
    EXPECT_NE(screen.find(line), std::string::npos) << line;
  }
}

}  // namespace
