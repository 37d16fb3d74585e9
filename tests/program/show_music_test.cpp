// The show's music on the virtual PC, heard through the player kit's capture: it sounds
// from the first fade-out to StopMusic on the device the BLASTER variable picks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "show/program.h"
#include "tests/program/program_harness.h"
#include "vpc/kit/audio_output.h"
#include "vpc/kit/module_renderer.h"

namespace {

using program_test::ReadBytes;
using program_test::ShowRecorder;
using program_test::StandardProgramFile;
using program_test::WaitFrame;

constexpr uint32_t kRateHz = 11000;
constexpr uint64_t kKeyAtMs = 2000;  // during the strobe: ends the message at once
constexpr std::size_t kWavHeaderBytes = 44;

// A host's sound output that always opens and keeps what it is given.
class RecordingOutput final : public AudioOutput {
 public:
  bool Open(uint32_t rate_hz) override {
    opened_rate_hz = rate_hz;
    is_open = true;
    return true;
  }
  void Write(const uint8_t* samples, std::size_t count) override {
    received.insert(received.end(), samples, samples + count);
  }
  void Close() override { is_open = false; }

  uint32_t opened_rate_hz = 0;
  bool is_open = false;
  std::vector<uint8_t> received;
};

TEST(ShowMusic, SoundsFromTheFirstFadeOutUntilStopMusicOnTheChosenDevice) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    bool host_has_sound;
    uint16_t device;
  };
  const Case cases[] = {
      {.name = "no variable: the speaker", .environment = {}, .host_has_sound = false, .device = 0},
      {.name = "no variable, sound output there: still the speaker",
       .environment = {"PATH=/bin"},
       .host_has_sound = true,
       .device = 0},
      {.name = "variable set: the Sound Blaster",
       .environment = {"BLASTER=A220 I5 D1"},
       .host_has_sound = true,
       .device = 7},
      {.name = "variable set, no sound output: the silent device",
       .environment = {"BLASTER=A220 I5 D1"},
       .host_has_sound = false,
       .device = 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig config;
    config.program_path = StandardProgramFile();
    config.environment = c.environment;
    TestPc pc(config);
    RecordingOutput output;
    if (c.host_has_sound) {
      pc.machine.player.SetAudioOutput(&output);
    }
    const std::filesystem::path capture = pc.directory / "show.wav";
    pc.machine.player.SetCapture(capture);
    ShowRecorder recorder(pc.machine, {ScriptedKeys::Char(kKeyAtMs, '\r', 0x1C)});

    ASSERT_EQ(pc.machine.Run(&ProgramMain), 0);
    EXPECT_EQ(pc.machine.player.Device(), c.device);
    EXPECT_FALSE(pc.machine.player.Playing());

    // Music from the first wait of the first fade-out, through to the second fade-out's end;
    // StopMusic comes before the fade-in's first wait.
    const std::vector<WaitFrame>& frames = recorder.Frames();
    const auto stopped = std::find_if(frames.begin(), frames.end(),
                                      [](const WaitFrame& frame) { return !frame.playing; });
    ASSERT_NE(stopped, frames.end());
    EXPECT_EQ(stopped - frames.begin(), 63 + 600 + 1 + 40 + 63) << "fade-in waits are silent";
    EXPECT_EQ(frames.end() - stopped, 63);
    EXPECT_EQ(frames.front().time_us, 0u) << "the first fade-out starts with the music";
    const uint64_t stop_us = stopped->time_us;

    const std::vector<uint8_t> wav = ReadBytes(capture);
    ASSERT_GE(wav.size(), kWavHeaderBytes);
    const std::vector<uint8_t> samples(wav.begin() + kWavHeaderBytes, wav.end());
    if (c.device == 15) {
      EXPECT_TRUE(samples.empty());
      EXPECT_TRUE(output.received.empty());
      continue;
    }
    EXPECT_EQ(samples.size(), stop_us * kRateHz / 1'000'000) << "sound until StopMusic";
    // The tune is under way within the first tenth of a second of the fade.
    const auto first_sound =
        std::find_if(samples.begin(), samples.end(), [](uint8_t sample) { return sample != 128; });
    EXPECT_LT(first_sound - samples.begin(), static_cast<std::ptrdiff_t>(kRateHz / 10));
    if (c.host_has_sound) {
      // What the host hears depends on how often the kit's thread wakes in real time while
      // virtual time races on; the kit's own tests hold its content to the stream.
      EXPECT_EQ(output.opened_rate_hz, kRateHz);
      EXPECT_FALSE(output.is_open) << "closed by StopMusic";
    }
  }
}

// When the show's song first comes to its end, played once through on its own.
uint64_t FirstSongEndUs() {
  std::unique_ptr<ModuleRenderer> once = ModuleRenderer::Load(
      ReadBytes(BBSAD_MODULE_FILE),
      {.device = Player::kDeviceSoundBlaster, .rate_hz = kRateHz, .song_end_mode = 0});
  EXPECT_NE(once, nullptr);
  if (once == nullptr) {
    return 0;
  }
  std::vector<uint8_t> block(kRateHz);
  uint64_t seconds = 0;
  while (!once->Ended() && seconds < 600) {
    once->Render(block.data(), block.size());
    ++seconds;
  }
  return seconds * 1'000'000;
}

// Sample spread around the middle level over [from_s, to_s) of a capture.
double Spread(const std::vector<uint8_t>& samples, double from_s, double to_s) {
  const auto from = static_cast<std::size_t>(from_s * kRateHz);
  const auto to = std::min(samples.size(), static_cast<std::size_t>(to_s * kRateHz));
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) {
    sum += (samples[i] - 128.0) * (samples[i] - 128.0);
  }
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// The show asks the kit to play every effect and to start the song again from its first
// position when it ends, so a user who lets the message scroll on keeps hearing music.
TEST(ShowMusic, PlaysEveryEffectAndGoesOnPastTheSongsEnd) {
  const uint64_t song_end_us = FirstSongEndUs();
  ASSERT_GT(song_end_us, 140'000'000u);
  ASSERT_LT(song_end_us, 170'000'000u);
  MachineConfig config;
  config.program_path = StandardProgramFile();
  config.environment = {"BLASTER=A220 I5 D1"};
  TestPc pc(config);
  RecordingOutput output;
  pc.machine.player.SetAudioOutput(&output);
  const std::filesystem::path capture = pc.directory / "show.wav";
  pc.machine.player.SetCapture(capture);
  const uint64_t key_at_ms = song_end_us / 1000 + 10'000;
  ScriptedKeys keys(pc.machine, {ScriptedKeys::Char(key_at_ms, '\r', 0x1C)});

  ASSERT_EQ(pc.machine.Run(&ProgramMain), 0);
  ASSERT_EQ(pc.machine.player.Device(), Player::kDeviceSoundBlaster);
  EXPECT_EQ(static_cast<int>(pc.machine.player.EffectOption()), 0) << "every effect";
  EXPECT_EQ(static_cast<int>(pc.machine.player.SongEndMode()), 4)
      << "from position 0 again, without end";

  const std::vector<uint8_t> wav = ReadBytes(capture);
  ASSERT_GT(wav.size(), kWavHeaderBytes + key_at_ms * kRateHz / 1000);
  const std::vector<uint8_t> samples(wav.begin() + kWavHeaderBytes, wav.end());
  const double end_s = static_cast<double>(song_end_us) / 1e6;
  const double playing = Spread(samples, 10.0, 20.0);
  EXPECT_GT(playing, 4.0) << "the tune is heard early in the show";
  EXPECT_GT(Spread(samples, end_s + 1.0, end_s + 8.0), playing / 4)
      << "the music goes on after the song's first end at " << end_s << " s";
}

}  // namespace
