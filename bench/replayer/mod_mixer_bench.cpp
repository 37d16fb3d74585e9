// What the DOS program's mixer costs on the host: mixing one second of the show's music at
// 11,000 Hz, carrying on through the song from one iteration to the next. Besides samples
// per second it reports, from the clock rate the kernel gives, the host's cycles per sample.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "replayer/mod_mixer.h"

namespace {

constexpr uint16_t kRateHz = 11000;

// The host's clock in MHz as the kernel reports it, 0 when it does not.
double HostMhz() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("cpu MHz", 0) == 0) {
      return std::stod(line.substr(line.find(':') + 1));
    }
  }
  return 0;
}

void MixOneSecond(benchmark::State& state) {
  std::ifstream file(BBSAD_SHOW_MODULE, std::ios::binary);
  const std::vector<uint8_t> module{std::istreambuf_iterator<char>(file), {}};
  auto song = std::make_unique<modmix::Song>();
  if (!modmix::Start(*song, module.data(), static_cast<uint32_t>(module.size()), kRateHz, 0,
                     modmix::SongEndMode::kLoopFromStart)) {
    state.SkipWithError("the show's module did not start");
    return;
  }
  // The DOS drivers mix in blocks of this order.
  std::vector<uint8_t> block(512);
  for (auto _ : state) {
    for (uint32_t mixed = 0; mixed < kRateHz; mixed += block.size()) {
      modmix::Mix(*song, block.data(), static_cast<uint16_t>(block.size()));
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * kRateHz);
  const double mhz = HostMhz();
  if (mhz > 0) {
    // Time over samples, in the host's cycles.
    state.counters["host_cycles_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRateHz / (mhz * 1e6),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  state.counters["host_mhz"] = mhz;
}
BENCHMARK(MixOneSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
