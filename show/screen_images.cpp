// Both images are 4,000 bytes laid out exactly as the colour text screen at B800:0000, so
// showing one is a single block copy, never console output. The shade screen is made by
// the console itself: 27 rows of shade characters scroll every earlier row away, and the
// captured screen then depends only on the start column and the current attribute.

#include "show/screen_images.h"

#include <cstring>

#include "pc/pc.h"
#include "pc/video_bios.h"

CellImage ShadeScreen{};

namespace {

constexpr uint8_t kShade = 0xB0;  // light shade block, code page 437
constexpr int kMiddleRuns = 22;

constexpr ShortString ShadeRun(int length) {
  ShortString run;
  for (int i = 0; i < length; ++i) {
    run.Append(kShade);
  }
  return run;
}

constexpr ShortString kFirstRun = ShadeRun(84);
constexpr ShortString kMiddleRun = ShadeRun(90);
constexpr ShortString kLastRun = ShadeRun(96);
static_assert(kFirstRun.Length() + kMiddleRuns * kMiddleRun.Length() + kLastRun.Length() ==
              27 * TextScreen::kColumns);

}  // namespace

void ShowScreenImage(const CellImage& image) {
  std::memcpy(pc::Memory(Segment::kColourText, 0), image.data(), TextScreen::kImageBytes);
}

void DrawShadeScreen() {
  // One text output: the runs go to the console back to back, nothing in between.
  console::Write(kFirstRun);
  for (int i = 0; i < kMiddleRuns; ++i) {
    console::Write(kMiddleRun);
  }
  console::Write(kLastRun);
  std::memcpy(ShadeScreen.data(), pc::Memory(Segment::kColourText, 0), TextScreen::kImageBytes);
}

void ResetScreenImages() {
  ShadeScreen = CellImage{};
}
