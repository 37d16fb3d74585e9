// What one VGA picture costs to draw: the window and the recorder draw one for every frame
// that changes (a strobe pass, a scroll step, a blink or cursor phase).

#include <benchmark/benchmark.h>

#include "hosts/vga/vga_picture.h"
#include "hosts/vga/vga_rom_font.h"

namespace {

void FullPicture(benchmark::State& state) {
  const VgaFonts& fonts = RomVgaFonts();
  DisplayFrame frame;
  for (int i = 0; i < frame.columns * frame.rows; ++i) {
    frame.cells[static_cast<size_t>(i)] =
        ScreenCell{static_cast<uint8_t>(0xB0 + i % 48), static_cast<uint8_t>(i % 128)};
  }
  for (int c = 0; c < 16; ++c) {
    frame.text_colours[static_cast<size_t>(c)] =
        DacColour{static_cast<uint8_t>(c * 4), static_cast<uint8_t>(63 - c * 4), 21};
  }
  frame.cursor.visible = true;
  VgaImage image;
  uint64_t frame_number = 0;
  for (auto _ : state) {
    DrawVgaPicture(frame, fonts, frame_number++, image);
    benchmark::DoNotOptimize(image.rgb.data());
  }
}
BENCHMARK(FullPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
