#pragma once

// The picture a VGA sends to the monitor in its text modes, 720x400: 80 columns of 9-dot
// cells (40 columns of doubled dots) over 25 rows of 16 lines (50 rows of 8). The ninth
// dot of a cell is background, except for the line-drawing characters 0xC0-0xDF, where it
// repeats the eighth so that their lines join. With 8-dot cells (a program's own font,
// drawn for them) the picture is 640x400, which the monitor shows as wide. With blinking on,
// attribute bit 7 shows the foreground for 16 frames and hides it for 16; the cursor is lit on its
// scan lines for 8 frames and dark for 8; mode 7 underlines the cells of foreground 1 on background
// 0.
//
// Pure: a display frame, the fonts and the frame's number at 70 Hz in, pixels out.

#include <cstdint>
#include <vector>

#include "hosts/vga/vga_glyphs.h"
#include "vpc/parts/display.h"

struct Rgb8 {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  friend constexpr bool operator==(const Rgb8&, const Rgb8&) = default;
};

// A DAC colour as 8-bit intensities, full scale to full scale.
constexpr Rgb8 DacToRgb8(const DacColour& colour) {
  auto scale = [](uint8_t v) { return static_cast<uint8_t>(((v & 0x3F) * 255 + 31) / 63); };
  return Rgb8{scale(colour.red), scale(colour.green), scale(colour.blue)};
}

struct VgaImage {
  static constexpr int kWidth = 720;  // with 9-dot cells
  static constexpr int kEightDotWidth = 640;
  static constexpr int kHeight = 400;

  int width = kWidth;
  // Row-major, `width` pixels a row, three bytes (red, green, blue) per pixel; room for the
  // widest picture.
  std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(kWidth * kHeight * 3));

  Rgb8 At(int x, int y) const {
    const uint8_t* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
    return Rgb8{p[0], p[1], p[2]};
  }
  friend bool operator==(const VgaImage&, const VgaImage&) = default;
};

namespace vga_timing {
constexpr int kRefreshHz = 70;
constexpr uint64_t kBlinkFrames = 16;   // attribute blink: on this long, then off
constexpr uint64_t kCursorFrames = 8;   // cursor blink
constexpr int kMonoUnderlineLine = 13;  // the underline location mode 7 sets
}  // namespace vga_timing

// The picture 720 dots wide, as the monitor shows either width: a picture of 8-dot cells
// spread over it by the nearest dot (each cell's first dot twice). Three bytes a dot.
std::vector<uint8_t> AtMonitorWidth(const VgaImage& image);

void DrawVgaPicture(const DisplayFrame& frame,
                    const VgaFonts& fonts,
                    uint64_t frame_number,
                    VgaImage& image);
