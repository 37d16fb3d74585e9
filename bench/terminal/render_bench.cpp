// The renderer's cost for the frames the strobe makes: the advert and the shade screen in
// the reference colours, all white and all black, one after another.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "hosts/terminal/screen_renderer.h"
#include "show/screen_images.h"

namespace {

DisplayFrame Frame(const CellImage& image, int palette) {
  DisplayFrame frame;
  std::copy(image.begin(), image.end(), frame.cells.begin());
  for (int colour = 0; colour < 16; ++colour) {
    const DacColour reference = EgaColour(kTextColourRegister[colour]);
    frame.text_colours[colour] = palette == 0   ? reference
                                 : palette == 1 ? DacColour{63, 63, 63}
                                                : DacColour{0, 0, 0};
  }
  // Register 0 is never written: black stays black.
  frame.text_colours[0] = DacColour{};
  return frame;
}

void StrobeFrames(benchmark::State& state) {
  CellImage shade{};
  shade.fill(ScreenCell{.character = 0xB0, .attribute = 0x07});
  const DisplayFrame frames[] = {Frame(shade, 1), Frame(shade, 2), Frame(AdvertScreen, 0),
                                 Frame(shade, 1), Frame(shade, 2), Frame(AdvertScreen, 0)};
  ScreenRenderer renderer(static_cast<ColourMode>(state.range(0)));
  renderer.SetTerminalSize(80, 25);
  std::string out;
  size_t bytes = 0;
  size_t i = 0;
  for (auto _ : state) {
    out.clear();
    renderer.Render(frames[i++ % 6], out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(StrobeFrames)->Arg(static_cast<int>(ColourMode::kTrueColour))->ArgName("truecolor");
BENCHMARK(StrobeFrames)->Arg(static_cast<int>(ColourMode::kIndexed256))->ArgName("256");

}  // namespace

BENCHMARK_MAIN();
