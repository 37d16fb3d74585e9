// The strobe's order of image copies and palette writes. Both happen within one virtual
// instant between two waits, so the screen is read at the moment each palette write
// begins: a copy moved across a palette change shows here and nowhere else.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/ports.h"
#include "pc/video_bios.h"
#include "show/program.h"
#include "show/screen_images.h"
#include "tests/program/program_harness.h"

namespace {

using program_test::StandardProgramFile;

// Which image the colour screen holds as each palette operation starts (the write of
// register 1's index, with which every operation begins).
class PaletteMoments : public ScriptedKeys {
 public:
  explicit PaletteMoments(Machine& machine) : ScriptedKeys(machine, {}), machine_(machine) {}

  void AfterPortWrite(uint16_t port, uint8_t value) override {
    if (port == Port::kDacWriteIndex && value == 1) {
      const uint8_t* screen = machine_.memory.At(Segment::kColourText, 0);
      screens_.emplace_back(screen, screen + TextScreen::kImageBytes);
    }
  }

  // 'S' shade screen, 'A' advert, 'a' advert but for row 22, '?' anything else.
  std::string Images() const {
    std::string images;
    for (const std::vector<uint8_t>& screen : screens_) {
      images += Is(screen, ShadeScreen)        ? 'S'
                : Is(screen, AdvertScreen)     ? 'A'
                : IsAdvertOutsideRow22(screen) ? 'a'
                                               : '?';
    }
    return images;
  }

 private:
  static constexpr std::size_t kRowBytes = TextScreen::kColumns * sizeof(ScreenCell);
  static constexpr std::size_t kRow22 = 21 * kRowBytes;

  static bool Is(const std::vector<uint8_t>& screen, const CellImage& image) {
    return std::memcmp(screen.data(), image.data(), TextScreen::kImageBytes) == 0;
  }
  static bool IsAdvertOutsideRow22(const std::vector<uint8_t>& screen) {
    const auto* advert = reinterpret_cast<const uint8_t*>(AdvertScreen.data());
    return std::memcmp(screen.data(), advert, kRow22) == 0 &&
           std::memcmp(screen.data() + kRow22 + kRowBytes, advert + kRow22 + kRowBytes,
                       TextScreen::kImageBytes - kRow22 - kRowBytes) == 0;
  }

  Machine& machine_;
  std::vector<std::vector<uint8_t>> screens_;
};

TEST(Strobe, EachPaletteChangeMeetsTheImageItsActionOrderGives) {
  MachineConfig config;
  config.program_path = StandardProgramFile();
  config.cursor_column = 17;
  TestPc pc(config);
  pc.machine.keyboard.Type(0x1C0D);
  PaletteMoments moments(pc.machine);
  ASSERT_EQ(pc.machine.Run(&ProgramMain), 0);

  // Start-up and the first fade-out on the user's screen; then per pass: white and black
  // on the shade screen, white before the advert is copied, the reference after it, white
  // before the shade screen is copied, black on it, the reference after the advert's copy;
  // the reference once more on the advert; the second fade-out on the advert, whose row 22
  // the message has left blank in its own colour.
  std::string strobe;
  for (int pass = 0; pass < 100; ++pass) {
    strobe += "SSSAASA";
  }
  const std::string images = moments.Images();
  ASSERT_EQ(images.size(), 1u + 64 + 700 + 1 + 64 + 64);
  EXPECT_EQ(images.substr(0, 65), std::string(65, '?'));
  EXPECT_EQ(images.substr(65, 700), strobe);
  EXPECT_EQ(images.substr(765, 65), "A" + std::string(64, 'a'));
}

}  // namespace
