#pragma once

// One headless DOSBox session for the DOS program's tests: a temporary C: drive holding
// BBSAD.EXE and RUNNER.EXE, a configuration written beside it, DOSBox run directly (no
// shell in between, so a kill at the time limit reaches it) with SDL's dummy video driver,
// and its sound captured through SDL 1.2's disk audio driver.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct DosScreen {
  std::array<uint8_t, 4000> bytes{};
  uint8_t Character(int column, int row) const { return bytes[((row - 1) * 80 + column - 1) * 2]; }
  uint8_t Attribute(int column, int row) const {
    return bytes[((row - 1) * 80 + column - 1) * 2 + 1];
  }
  std::string Row(int row) const;
};

// The VGA's look at one copy, when RUNNER.EXE was asked for it ("+" before the name).
struct ScreenLook {
  int mode_control = 0;    // the attribute controller's; bit 3 blink enable
  int map_select = 0;      // the sequencer's character map select
  int clocking_mode = 0;   // the sequencer's; bit 0 set: 8-dot cells
  int miscellaneous = 0;   // the miscellaneous output register; bits 2-3 the dot clock
  int panning = 0;         // the attribute controller's horizontal panning
  uint32_t font_hash = 0;  // FNV-1a over 16 lines of each glyph of the shown block
  // Register 0, then text colours 0-15: red << 12 | green << 6 | blue.
  std::vector<uint32_t> dac = {};
};

// What RUNNER.EXE saw of one program run: its values by name and the screen copies (just
// before the start, at each copy tick, just after the end).
struct RunnerResult {
  std::map<std::string, long> values;
  std::vector<long> copy_ticks;
  std::vector<DosScreen> screens;
  std::vector<ScreenLook> looks;  // one a copy, when asked for
  long Value(const std::string& name) const;
};

class DosBoxSession {
 public:
  static constexpr int kMixerRateHz = 22050;
  static constexpr int kMixerBlock = 1024;

  // Which sound hardware the emulated PC has: both, or only the Sound Blaster (no PC
  // speaker), so that any sound in the capture is the Sound Blaster's.
  enum class Hardware { kBoth, kSoundBlasterOnly };
  explicit DosBoxSession(Hardware hardware = Hardware::kBoth);
  ~DosBoxSession();

  std::filesystem::path Drive() const { return drive_; }
  // DOSBox's cycles setting: "auto" (its default), "max", "fixed 20000".
  void Cycles(const std::string& cycles) { cycles_ = cycles; }
  // The emulated Sound Blaster's base port, as DOSBox writes it in hex (220 unless set);
  // its IRQ is 7, its DMA channel 1.
  void SoundBlasterBase(const std::string& base) { sound_blaster_base_ = base; }
  // DOSBox's card: "sb16" (DSP 4, its default) or an older one ("sbpro2": DSP 3).
  void SoundBlasterType(const std::string& type) { sound_blaster_type_ = type; }
  // Appends a line to the session's autoexec, run on C: in order.
  void Command(const std::string& line) { commands_.push_back(line); }
  // Runs DOSBox to the end of its autoexec; false when it had to be killed or did not run.
  bool Run(std::chrono::seconds limit);
  double WallSeconds() const { return wall_seconds_; }
  std::string Log() const;

  RunnerResult Result(const std::string& name) const;
  // The left channel of the capture, 16-bit at kMixerRateHz.
  std::vector<int16_t> Sound() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path drive_;
  std::vector<std::string> commands_;
  Hardware hardware_ = Hardware::kBoth;
  std::string cycles_ = "auto";
  std::string sound_blaster_base_ = "220";
  std::string sound_blaster_type_ = "sb16";
  double wall_seconds_ = 0;
};

// The strongest frequencies of `samples` (at `rate_hz`) over `count` samples from `start`:
// the peaks of the magnitude spectrum above 60 Hz, strongest first.
std::vector<double> StrongestFrequencies(const std::vector<double>& samples,
                                         std::size_t start,
                                         std::size_t count,
                                         double rate_hz,
                                         int peaks);
