/*
 * Draws hand-built text screens through DrawVgaPicture and checks the pixels, either against
 * stored PNG pictures or dot by dot. Each test starts from BlankFrame, places cells with Put and
 * renders with Picture; the frame number passed there is the only clock, so blink and cursor
 * phases are repeatable. ExpectGolden compares a whole image with its file, or rewrites the file
 * when the environment asks for it. The dot tests turn cell positions into pixels and compare with
 * Colour, which takes the same palette path as BlankFrame.
 */
#include "hosts/vga/vga_picture.h"
#include "hosts/vga/vga_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hosts/vga/png_file.h"
#include "hosts/vga/vga_rom_font.h"
#include "show/screen_images.h"

namespace {

const VgaFonts& Fonts() {
  static const VgaFonts& fonts = RomVgaFonts();
  return fonts;
}

// Over 25 rows the cells are 8 lines high, otherwise 16, so 50 rows and 25 rows both fill 400
// lines. The whole cell array is blanked, whatever the row count.
DisplayFrame BlankFrame(int rows = 25) {
  DisplayFrame frame;
  frame.rows = rows;
  frame.character_height = rows > 25 ? 8 : 16;
  frame.cells.fill(ScreenCell{.character = ' ', .attribute = 0x07});
  for (int colour = 0; colour < 16; ++colour) {
    frame.text_colours[colour] = EgaColour(kTextColourRegister[colour]);
  }
  return frame;
}

// Column and row count from 1 and must lie on the screen. The index uses frame.columns, so a test
// that changes the width has to do so before it calls Put: column 1 of row 2 is cell 80 at 80
// columns but cell 40 at 40.
void Put(DisplayFrame& frame, int column, int row, uint8_t character, uint8_t attribute) {
  frame.cells[static_cast<size_t>((row - 1) * frame.columns + (column - 1))] =
      ScreenCell{.character = character, .attribute = attribute};
}

VgaImage Picture(const DisplayFrame& frame, uint64_t frame_number = 0) {
  VgaImage image;
  DrawVgaPicture(frame, Fonts(), frame_number, image);
  return image;
}

// Compares with the golden picture pixel for pixel; BBSAD_UPDATE_GOLDEN=1 writes it instead.
void ExpectGolden(const VgaImage& image, const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(BBSAD_GOLDEN_DIR) / (name + ".png");
  const RgbPicture got{.width = VgaImage::kWidth, .height = VgaImage::kHeight, .rgb = image.rgb};
  // A value that starts with 1 counts as yes. The early return means an updating run compares
  // nothing.
  if (const char* update = std::getenv("BBSAD_UPDATE_GOLDEN"); update && *update == '1') {
    WritePng(path, got);
    std::printf("wrote %s\n", path.c_str());
    return;
  }
  const RgbPicture want = ReadPng(path);
  // The sizes must agree first, because std::mismatch below is given no end for the drawn picture
  // and reads as many bytes as the golden one has.
  ASSERT_EQ(want.width, got.width);
  ASSERT_EQ(want.height, got.height);
  const auto mismatch = std::mismatch(want.rgb.begin(), want.rgb.end(), got.rgb.begin());
  if (mismatch.first != want.rgb.end()) {
    // Three bytes make a pixel, so a first difference at byte 7 is in pixel 2, which the message
    // splits into x and y.
    const auto pixel = (mismatch.first - want.rgb.begin()) / 3;
    const std::filesystem::path actual =
        std::filesystem::temp_directory_path() / ("bbsad-" + name + "-actual.png");
    WritePng(actual, got);
    ADD_FAILURE() << name << " differs first at x " << pixel % VgaImage::kWidth << ", y "
                  << pixel / VgaImage::kWidth << "; the picture drawn is in " << actual;
  }
}

// Every character of the font, 32 a row on every other row, in light grey on black.
DisplayFrame CharacterSet() {
  DisplayFrame frame = BlankFrame();
  for (int c = 0; c < 256; ++c) {
    // Character 33 lands at column 3, row 4, and the last one, 255, at column 63, row 16.
    Put(frame, 1 + 2 * (c % 32), 2 + 2 * (c / 32), static_cast<uint8_t>(c), 0x07);
  }
  return frame;
}

// Each foreground on each background, as a "#" between two shade blocks.
DisplayFrame AllColours() {
  DisplayFrame frame = BlankFrame();
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      // Backgrounds stop at 7 because bit 7 of the attribute is blink. Background 3 with
      // foreground 14 gives 0x3E, at column 71, row 11.
      const auto attribute = static_cast<uint8_t>(background << 4 | foreground);
      const int column = 1 + foreground * 5;
      const int row = 2 + background * 3;
      Put(frame, column, row, 0xB1, attribute);
      Put(frame, column + 1, row, '#', attribute);
      Put(frame, column + 2, row, 0xDB, attribute);
    }
  }
  return frame;
}

// Line drawing with and without the ninth dot, blinking text and the cursor's lines.
DisplayFrame Details() {
  DisplayFrame frame = BlankFrame();
  for (int column = 2; column <= 12; ++column) {
    Put(frame, column, 2, 0xC4, 0x0E);  // a line that must join across cells
    Put(frame, column, 4, 0xB3, 0x0B);  // bars that must stay apart
  }
  const char* text = "BLINK";
  for (int i = 0; i < 5; ++i) {
    Put(frame, 2 + i, 6, static_cast<uint8_t>(text[i]), 0x9C);   // light red on blue, blinking
    Put(frame, 10 + i, 6, static_cast<uint8_t>(text[i]), 0x1C);  // the same, steady
  }
  Put(frame, 2, 8, 'C', 0x2F);
  frame.cursor =
      DisplayCursor{.column = 2, .row = 8, .start_line = 14, .end_line = 15, .visible = true};
  frame.border = DacColour{0, 0, 0};
  return frame;
}

// The VGA picture's pixel size of one cell.
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;

// The RGB value a text colour has in a picture of an unchanged BlankFrame palette.
Rgb8 Colour(int text_colour) {
  return DacToRgb8(EgaColour(kTextColourRegister[text_colour]));
}

TEST(VgaPicture, CellScreensMatchTheirGoldenPictures) {
  ExpectGolden(Picture(CharacterSet()), "character_set");
  ExpectGolden(Picture(AllColours()), "all_colours");
  ExpectGolden(Picture(Details(), 0), "details_lit");
  // Frame 24: blinking text in its off half, the cursor in its dark half.
  ExpectGolden(Picture(Details(), 24), "details_dark");
}

TEST(VgaPicture, TheAdvertMatchesItsGoldenPicture) {
  DisplayFrame frame = BlankFrame();
  std::copy(AdvertScreen.begin(), AdvertScreen.end(), frame.cells.begin());
  ExpectGolden(Picture(frame), "advert");
}

// The default board's advert as the built-in glyphs draw it and as a raw dump of an IBM
// VGA ROM's 8x16 font draws it (4,096 bytes, 16 a glyph; BBSAD_VGA_ROM_DUMP names one).
TEST(VgaPicture, TheAdvertIsDrawnAsWithTheVgaRomsOwnFont) {
  const char* dump_path = std::getenv("BBSAD_VGA_ROM_DUMP");
  if (dump_path == nullptr || *dump_path == '\0') {
    GTEST_SKIP() << "BBSAD_VGA_ROM_DUMP names no raw dump of the VGA ROM's 8x16 font";
  }
  std::ifstream in(dump_path, std::ios::binary);
  const std::vector<uint8_t> dump(std::istreambuf_iterator<char>(in), {});
  // Checked before the copy below, whose last glyph reads bytes 4080 to 4095.
  ASSERT_EQ(dump.size(), 4096u) << dump_path;
  // A copy, so that replacing its glyphs leaves the shared ROM fonts as they are for the other
  // tests.
  VgaFonts from_dump = Fonts();
  for (int glyph = 0; glyph < 256; ++glyph) {
    std::copy_n(dump.begin() + glyph * 16, 16, from_dump.font_8x16.glyphs[glyph].begin());
  }
  DisplayFrame frame = BlankFrame();
  std::copy(AdvertScreen.begin(), AdvertScreen.end(), frame.cells.begin());
  VgaImage drawn_from_dump;
  DrawVgaPicture(frame, from_dump, 0, drawn_from_dump);
  EXPECT_TRUE(Picture(frame) == drawn_from_dump);
}

TEST(VgaPicture, NinthDotRepeatsTheEighthOnlyForLineDrawingCharacters) {
  const VgaImage image = Picture(Details());
  const Rgb8 yellow = Colour(14);
  const Rgb8 black = Colour(0);
  int joined = 0;
  for (int line = 0; line < kCellHeight; ++line) {
    const int y = kCellHeight + line;  // row 2
    const int x8 = kCellWidth + 7;     // column 2, eighth dot
    EXPECT_EQ(image.At(x8 + 1, y), image.At(x8, y)) << "0xC4, line " << line;
    // Counts yellow ninth dots, since the equality above would also hold if the line were not
    // drawn at all.
    joined += image.At(x8 + 1, y) == yellow;
    EXPECT_EQ(image.At(x8 + 1, 3 * kCellHeight + line), black) << "0xB3, line " << line;
  }
  EXPECT_GT(joined, 0);
}

TEST(VgaPicture, BlinkingCellsLoseTheirForegroundEvery16FramesAndTheCursorEvery8) {
  const DisplayFrame frame = Details();
  const Rgb8 blue = Colour(1);
  const Rgb8 white = Colour(15);
  auto lit_pixels = [](const VgaImage& image, int column, int row, Rgb8 colour) {
    int count = 0;
    for (int y = (row - 1) * kCellHeight; y < row * kCellHeight; ++y) {
      for (int x = (column - 1) * kCellWidth; x < column * kCellWidth; ++x) {
        count += image.At(x, y) == colour;
      }
    }
    return count;
  };
  const Rgb8 light_red = Colour(12);
  for (uint64_t n = 0; n < 64; ++n) {
    SCOPED_TRACE(n);
    const VgaImage image = Picture(frame, n);
    const bool blink_on = n % 32 < 16;
    const bool cursor_on = n % 16 < 8;
    EXPECT_EQ(lit_pixels(image, 2, 6, light_red) > 0, blink_on);
    // All 144 pixels of the cell are background or foreground in both halves of the blink, so the
    // off half is solid blue, not black.
    EXPECT_EQ(lit_pixels(image, 2, 6, blue) + lit_pixels(image, 2, 6, light_red), 9 * 16);
    EXPECT_GT(lit_pixels(image, 10, 6, light_red), 0);  // steady text stays
    // The cursor lights all nine dots of lines 14 and 15 in the cell's foreground.
    for (int line : {14, 15}) {
      for (int x = kCellWidth; x < 2 * kCellWidth; ++x) {
        // Row 8 starts at y 112, so the cursor's lines are y 126 and 127.
        const Rgb8 dot = image.At(x, 7 * kCellHeight + line);
        EXPECT_EQ(dot == white, cursor_on) << "x " << x << ", line " << line;
      }
    }
  }
  DisplayFrame hidden = frame;
  hidden.cursor.start_line = 15;
  hidden.cursor.end_line = 14;  // start below end: no cursor on a VGA
  hidden.cursor.visible = false;
  // Frame 0 is in the cursor's lit half, so the green background here is due to the hidden cursor
  // and not to its blinking.
  EXPECT_EQ(Picture(hidden, 0).At(kCellWidth, 7 * kCellHeight + 15), Colour(2));
}

TEST(VgaPicture, FiftyRowsUseTheEightLineFontAndFortyColumnsDoubleTheDots) {
  DisplayFrame fifty = BlankFrame(50);
  Put(fifty, 1, 50, 0xDB, 0x0F);
  const VgaImage image = Picture(fifty);
  for (int y = 392; y < 400; ++y) {
    EXPECT_EQ(image.At(0, y), Colour(15)) << y;
  }
  EXPECT_EQ(image.At(0, 391), Colour(0));

  DisplayFrame forty = BlankFrame();
  forty.columns = 40;
  Put(forty, 40, 1, 0xDB, 0x0F);
  const VgaImage wide = Picture(forty);
  // A cell is 18 pixels wide with doubled dots, so column 40 starts at x 702. Pixel 702 + 15 is
  // the second half of its eighth dot, and 701 is the end of column 39.
  EXPECT_EQ(wide.At(39 * 18, 0), Colour(15));
  EXPECT_EQ(wide.At(39 * 18 + 15, 15), Colour(15));
  EXPECT_EQ(wide.At(39 * 18 - 1, 0), Colour(0));
}

TEST(VgaPicture, MonochromeModeUnderlinesForegroundOneOnBlack) {
  DisplayFrame frame = BlankFrame();
  frame.video_mode = 7;
  // Both cells hold spaces, so a lit dot can only come from the underline. Attribute 0x01 gets one
  // and 0x07 does not; the same cells in mode 3 show none.
  Put(frame, 1, 1, ' ', 0x01);
  Put(frame, 2, 1, ' ', 0x07);
  const VgaImage image = Picture(frame);
  EXPECT_EQ(image.At(4, vga_timing::kMonoUnderlineLine), Colour(1));
  EXPECT_EQ(image.At(kCellWidth + 4, vga_timing::kMonoUnderlineLine), Colour(0));
  frame.video_mode = 3;
  EXPECT_EQ(Picture(frame).At(4, vga_timing::kMonoUnderlineLine), Colour(0));
}

}  // namespace
