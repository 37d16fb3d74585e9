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

constexpr int kFirstRun = 84;
constexpr int kMiddleRun = 90;
constexpr int kLastRun = 96;
static_assert(kFirstRun + kMiddleRuns * kMiddleRun + kLastRun == 27 * TextScreen::kColumns);

// Lengthens `run` with shade characters to `length`.
void GrowRun(ShortString& run, int length) {
  while (run.Length() < length) {
    run.Append(kShade);
  }
}

}  // namespace

void ShowScreenImage(const CellImage& image) {
  std::memcpy(pc::Memory(Segment::kColourText, 0), image.data(), TextScreen::kImageBytes);
}

void DrawShadeScreen() {
  // One text output: the runs go to the console back to back, nothing in between. Each is
  // the one before grown, made here rather than stored: three stored runs would take 768
  // bytes of the DOS program's one segment.
  ShortString run;
  GrowRun(run, kFirstRun);
  console::Write(run);
  GrowRun(run, kMiddleRun);
  for (int i = 0; i < kMiddleRuns; ++i) {
    console::Write(run);
  }
  GrowRun(run, kLastRun);
  console::Write(run);
  std::memcpy(ShadeScreen.data(), pc::Memory(Segment::kColourText, 0), TextScreen::kImageBytes);
}

void ResetScreenImages() {
  ShadeScreen = CellImage{};
}
