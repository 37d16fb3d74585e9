// What the player kit costs: mixing one second of music at 11,000 Hz (and how many times
// faster than real time that is), a whole playback through the kit on the virtual clock,
// and the share of one core that the kit's thread takes while the music plays in real time.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "pc/pc.h"
#include "tests/vpc/kit/module_builder.h"
#include "vpc/kit/module_renderer.h"
#include "vpc/kit/player_kit.h"
#include "vpc/parts/clock.h"
#include "vpc/parts/dos_files.h"
#include "vpc/parts/dos_memory.h"

namespace {

constexpr uint32_t kRateHz = 11000;

// Four channels busy on every row, in the spirit of the show's tune.
std::vector<uint8_t> BuiltModule() {
  using namespace module_builder;
  Module module;
  module.instruments.push_back(SquareWave(64, 90));
  module.instruments.push_back(SquareWave(16, 60));
  for (int p = 0; p < 4; ++p) {
    Pattern& pattern = module.AddPattern();
    for (int row = 0; row < kRows; ++row) {
      for (int channel = 0; channel < kChannels; ++channel) {
        if ((row + channel) % 2 == 0) {
          pattern[row][channel] =
              Note{.period = static_cast<uint16_t>(214 + 30 * ((row + p + channel) % 8)),
                   .instrument = static_cast<uint8_t>(1 + channel % 2),
                   .effect = 0x4,
                   .parameter = 0x44};
        }
      }
    }
  }
  module.order = {0, 1, 2, 3};
  return module.Bytes();
}

// The show's module when there is one, else the built one.
const std::vector<uint8_t>& Music() {
  static const std::vector<uint8_t> music = [] {
#ifdef BBSAD_SHOW_MODULE
    std::ifstream file(BBSAD_SHOW_MODULE, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    if (!bytes.empty()) {
      return bytes;
    }
#endif
    return BuiltModule();
  }();
  return music;
}

const char* MusicName() {
#ifdef BBSAD_SHOW_MODULE
  if (std::filesystem::exists(BBSAD_SHOW_MODULE)) {
    return "show module";
  }
#endif
  return "built module";
}

void BM_MixOneSecond(benchmark::State& state) {
  const auto device = static_cast<uint16_t>(state.range(0));
  auto renderer =
      ModuleRenderer::Load(Music(), {.device = device, .rate_hz = kRateHz, .song_end_mode = 4});
  if (renderer == nullptr) {
    state.SkipWithError("module does not load");
    return;
  }
  renderer->SetVolumes({255, 255, 255, 255});
  std::vector<uint8_t> second(kRateHz);
  for (auto _ : state) {
    renderer->Render(second.data(), second.size());
    benchmark::DoNotOptimize(second.data());
  }
  // Seconds of music per second of time: the factor by which mixing beats real time.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(MusicName());
}
BENCHMARK(BM_MixOneSecond)
    ->ArgName("device")
    ->Arg(Player::kDeviceSoundBlaster)
    ->Arg(Player::kDevicePcSpeaker)
    ->Unit(benchmark::kMicrosecond);

// A fresh temporary directory holding the music as tempmod.mod.
std::filesystem::path DirectoryWithMusic(const char* name) {
  const auto directory = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(directory);
  std::ofstream file(directory / "tempmod.mod", std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(Music().data()),
             static_cast<std::streamsize>(Music().size()));
  return directory;
}

// Play, one second of virtual time, Stop: loading, patching, the thread and the mixing.
void BM_KitPlaysOneSecond(benchmark::State& state) {
  const auto directory = DirectoryWithMusic("bbsad-player-bench");
  DosFiles files;
  files.SetCurrentDirectory(directory);
  DosMemory memory;
  memory.SetFree(512 * 1024);
  VirtualClock clock;
  PlayerKit kit(files, memory, clock);
  kit.Init();
  kit.SetVolumes(255, 255, 255, 255);
  for (auto _ : state) {
    uint16_t status = 0;
    kit.Play(status, Player::kDevicePcSpeaker, kRateHz, 0, 4, "tempmod.mod");
    clock.AdvanceUs(1'000'000);
    kit.Stop();
    if (status != Player::kStatusPlaying) {
      state.SkipWithError("the kit did not play");
      break;
    }
  }
  state.SetLabel(MusicName());
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_KitPlaysOneSecond)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Real-time playback for range(0) seconds while this thread sleeps: the process's CPU time
// over that span is the kit thread's.
void BM_ThreadShareOfOneCore(benchmark::State& state) {
  const auto directory = DirectoryWithMusic("bbsad-player-bench-rt");
  DosFiles files;
  files.SetCurrentDirectory(directory);
  DosMemory memory;
  memory.SetFree(512 * 1024);
  RealClock clock;
  PlayerKit kit(files, memory, clock);
  kit.Init();
  kit.SetVolumes(255, 255, 255, 255);
  double cpu_s = 0;
  double wall_s = 0;
  for (auto _ : state) {
    uint16_t status = 0;
    kit.Play(status, Player::kDevicePcSpeaker, kRateHz, 0, 4, "tempmod.mod");
    const double cpu_start = ProcessCpuSeconds();
    const auto wall_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    cpu_s += ProcessCpuSeconds() - cpu_start;
    wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    kit.Stop();
  }
  state.counters["core_share_pct"] = 100.0 * cpu_s / wall_s;
  state.SetLabel(MusicName());
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_ThreadShareOfOneCore)
    ->ArgName("seconds")
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
