/*
 * Paints a text-mode display frame into RGB pixels, cell by cell. The frame's number alone decides
 * the blink and cursor phases, so the same inputs give the same picture. Each glyph line becomes a
 * nine-bit dot pattern, which the underline and then the cursor may replace before it is coloured;
 * the area without text takes the border colour. A second function stretches the finished picture
 * to the monitor's width.
 */
#include "hosts/vga/vga_picture.h"

#include <algorithm>
#include <array>

namespace {

constexpr bool RepeatsEighthDot(uint8_t character) {
  return character >= 0xC0 && character <= 0xDF;
}

// The nine dots of one glyph line, bit 8 leftmost.
constexpr uint16_t NineDots(uint8_t character, uint8_t row) {
  // Bit 0 of the row is the eighth dot. A row of 0xFF becomes 0x1FF for character 0xC4 but 0x1FE
  // for 'A'.
  const uint16_t ninth = RepeatsEighthDot(character) ? (row & 1U) : 0U;
  return static_cast<uint16_t>((row << 1) | ninth);
}

}  // namespace

void DrawVgaPicture(const DisplayFrame& frame,
                    const VgaFonts& fonts,
                    uint64_t frame_number,
                    VgaImage& image) {
  const VgaFont& font = frame.character_height <= 8 ? fonts.font_8x8 : fonts.font_8x16;
  const int height = std::min(font.height, frame.character_height);
  // Doubling keeps the width the same: 40 columns * 9 dots * 2 = 720, as 80 * 9 does.
  const int dot_width = frame.columns <= 40 ? 2 : 1;
  const int cell_dots = frame.eight_dot_cells ? 8 : 9;
  image.width = frame.eight_dot_cells ? VgaImage::kEightDotWidth : VgaImage::kWidth;
  const int width = image.width;
  // Frames 0-15 are lit, 16-31 dark, 32-47 lit again.
  const bool blink_lit = (frame_number / vga_timing::kBlinkFrames) % 2 == 0;
  const bool cursor_lit =
      frame.cursor.visible && (frame_number / vga_timing::kCursorFrames) % 2 == 0;

  std::array<Rgb8, 16> colours{};
  for (int c = 0; c < 16; ++c) {
    colours[c] = DacToRgb8(frame.text_colours[c]);
  }
  const Rgb8 border = DacToRgb8(frame.border);
  uint8_t* const pixels = image.rgb.data();
  auto put = [&](int x, int y, const Rgb8& colour) {
    uint8_t* p = pixels + static_cast<size_t>((y * width + x) * 3);
    p[0] = colour.red;
    p[1] = colour.green;
    p[2] = colour.blue;
  };

  // Rows and columns that would fall outside the picture are not drawn, which keeps put() inside
  // the buffer. The max avoids dividing by a height of 0.
  const int shown_rows = std::min(frame.rows, VgaImage::kHeight / std::max(height, 1));
  const int shown_columns = std::min(frame.columns, width / (cell_dots * dot_width));
  for (int row = 0; row < shown_rows; ++row) {
    for (int column = 0; column < shown_columns; ++column) {
      const ScreenCell& cell = frame.cells[static_cast<size_t>(row * frame.columns + column)];
      const Rgb8& background = colours[frame.BackgroundColour(cell)];
      const bool hidden = frame.Blinks(cell) && !blink_lit;
      // The program's own font is used per character: those it has not loaded fall back to the
      // built-in glyphs.
      const bool own_glyph = frame.font && frame.font->loaded[cell.character];
      const Rgb8& lit = colours[cell.Foreground()];
      const Rgb8& foreground = hidden ? background : lit;
      // The mask leaves out the intensity and blink bits, so 0x01, 0x09, 0x81 and 0x89 are all
      // underlined.
      const bool underlined = frame.Monochrome() && (cell.attribute & 0x77) == 0x01;
      const bool cursor_cell =
          cursor_lit && frame.cursor.column == column + 1 && frame.cursor.row == row + 1;
      for (int line = 0; line < height; ++line) {
        uint16_t dots = NineDots(cell.character, own_glyph ? frame.font->Row(cell.character, line)
                                                           : font.Row(cell.character, line));
        const Rgb8* ink = &foreground;
        // The underline keeps the cell's ink, so it disappears with a blinking character. Cells of
        // 8 lines never reach this line.
        if (underlined && line == vga_timing::kMonoUnderlineLine) {
          dots = 0x1FF;
        }
        // Comes after the underline so that the cursor's ink wins where both fall on one line. A
        // start line below the end line lights nothing.
        if (cursor_cell && line >= frame.cursor.start_line && line <= frame.cursor.end_line) {
          dots = 0x1FF;
          ink = &lit;  // the cursor does not blink with the cell
        }
        const int y = row * height + line;
        for (int dot = 0; dot < cell_dots; ++dot) {
          // Dot 0 tests bit 8. With 8-dot cells the loop stops before bit 0, so the ninth dot is
          // never drawn.
          const Rgb8& colour = (dots & (0x100 >> dot)) != 0 ? *ink : background;
          for (int repeat = 0; repeat < dot_width; ++repeat) {
            put((column * cell_dots + dot) * dot_width + repeat, y, colour);
          }
        }
      }
    }
  }
  // Whatever the text does not cover is overscan.
  const int text_width = shown_columns * cell_dots * dot_width;
  const int text_height = shown_rows * height;
  for (int y = 0; y < VgaImage::kHeight; ++y) {
    // Beside the text only the strip to its right is filled; below it, the whole line.
    for (int x = y < text_height ? text_width : 0; x < width; ++x) {
      put(x, y, border);
    }
  }
}

std::vector<uint8_t> AtMonitorWidth(const VgaImage& image) {
  std::vector<uint8_t> rgb(static_cast<size_t>(VgaImage::kWidth * VgaImage::kHeight * 3));
  for (int y = 0; y < VgaImage::kHeight; ++y) {
    for (int x = 0; x < VgaImage::kWidth; ++x) {
      // From 640 dots, x = 0 and 1 both read dot 0, x = 8 reads dot 7 and x = 9 starts the next
      // cell at dot 8. A 720-dot picture is copied unchanged.
      const int from = y * image.width + x * image.width / VgaImage::kWidth;
      std::copy_n(&image.rgb[static_cast<size_t>(from * 3)], 3,
                  &rgb[static_cast<size_t>((y * VgaImage::kWidth + x) * 3)]);
    }
  }
  return rgb;
}
