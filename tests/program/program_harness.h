#pragma once

// Running the program, or pieces of it, on a test PC, and reading what it did: the DAC
// writes decoded from the port trace, the frames the hooks saw at every wait, and the
// program file a machine's DOS hands out as the program's own.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "palette/palette_effects.h"
#include "show/screen_images.h"
#include "tests/support/test_pc.h"
#include "vpc/machine/machine.h"

namespace program_test {

// Runs `body` as the program on `machine`, after the module state a fresh load has.
int RunPiece(Machine& machine, std::function<void()> body);

// DAC register r (1-based in the palette's sense) as the test expects it.
using Palette64 = std::array<DacColour, 64>;

// One register load: the index written to 0x3C8 and the three bytes sent to 0x3C9 after
// it, as sent (before the DAC keeps six bits).
struct RegisterLoad {
  uint8_t index = 0;
  std::array<uint8_t, 3> bytes{};
  uint64_t time_us = 0;
};
// One palette operation: 64 register loads for registers 1-64 in ascending order.
struct PalettePass {
  std::array<std::array<uint8_t, 3>, 64> bytes{};  // [r - 1]
  uint64_t time_us = 0;
};

// Decodes the whole trace into register loads; fails the test on a data write that does
// not follow an index, or an index not followed by exactly three data bytes.
std::vector<RegisterLoad> DecodeLoads(const std::vector<PortWrite>& writes);
// Groups loads into passes of 64; fails the test when a pass is not registers 1-64 in
// order, or when all of its loads do not share one time.
std::vector<PalettePass> DecodePasses(const std::vector<PortWrite>& writes);

PalettePass Uniform(uint8_t byte);
PalettePass FromTable(const PaletteTable& table);
// Reference colours stepped `steps` towards black (negative: up from black).
PalettePass FadeOutPass(int steps);
PalettePass FadeInFromBlackPass(int steps);
bool SameBytes(const PalettePass& a, const PalettePass& b);
std::string Describe(const PalettePass& pass);

// What the hooks saw at one wait of the console, before it slept.
struct WaitFrame {
  uint64_t time_us = 0;
  uint16_t delay_ms = 0;
  std::vector<uint8_t> colour_screen;  // B800:0000, 4,000 bytes
  std::vector<uint8_t> shown_screen;   // the adapter's segment, rows x 160 bytes
  Palette64 dac{};                     // registers 1-64
  uint8_t cursor_column = 0;           // 1-based, screen
  uint8_t cursor_row = 0;
  bool playing = false;
};

// Keys at chosen times, and a record of every wait.
class ShowRecorder : public ScriptedKeys {
 public:
  ShowRecorder(Machine& machine, std::vector<Key> keys);
  void BeforeWait(uint16_t delay_ms) override;
  const std::vector<WaitFrame>& Frames() const { return frames_; }
  // Runs at every wait, after the frame is taken.
  std::function<void(const WaitFrame&)> on_wait;

 private:
  Machine& machine_;
  std::vector<WaitFrame> frames_;
};

// The scroller's frames: `entry` frames sliding the message (blank-tailed when shorter
// than 80) in over blanks, then `running` frames rotating it.
std::vector<std::string> ScrollerFrames(const std::string& message, int entry, int running);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// The show's music module, as the build made it.
const std::vector<uint8_t>& ModuleBytes();
// A program file: `image_bytes` bytes of a stand-in executable followed by `module`. Lives
// in a directory of its own for the whole test process.
std::filesystem::path ProgramFile(const std::string& name,
                                  size_t image_bytes,
                                  const std::vector<uint8_t>& module);
// The usual program file: a 25,328-byte image and the show's module.
std::filesystem::path StandardProgramFile();

// The 4,000 bytes of a cell image, and a row of one (1-based) as text.
std::vector<uint8_t> ImageBytes(const CellImage& image);
std::string ImageRowText(const std::vector<uint8_t>& screen, int row);
std::string ImageRowAttributes(const std::vector<uint8_t>& screen, int row);
// Whole screen bytes of the adapter's segment, rows x 160.
std::vector<uint8_t> ShownScreen(const Machine& machine);

}  // namespace program_test
