// What a door costs before its caller sees the show begin: N door sessions of the built
// bbsad, one after another, each on a loopback DOOR32.SYS socket with palette effects on.
// The caller hangs up at the show's first palette step (the opening fade, which comes with
// the music's start), and the door's CPU time, from its exec to its exit on the lost
// carrier, is taken from its usage. Figures are reported, not asserted.
//
//   door_start [--runs N] [--program PATH]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/door/loopback.h"

namespace {

using namespace std::chrono_literals;

double CpuMs(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  std::string program = BBSAD_PROGRAM;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--program") {
      program = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: door_start [--runs N] [--program PATH]\n");
      return 2;
    }
  }

  loopback::TemporaryDirectory run;
  loopback::Listener listener;
  std::vector<double> cpu_ms;
  int started = 0;
  for (int i = 0; i < runs; ++i) {
    const int caller_fd = loopback::Connect(listener.Port());
    const int board_fd = listener.Accept(10s);
    if (caller_fd < 0 || board_fd < 0) {
      std::fprintf(stderr, "door_start: no loopback connection\n");
      return 1;
    }
    const std::filesystem::path node = run.Path() / ("run" + std::to_string(i));
    std::filesystem::create_directories(node);
    loopback::WriteFile(node / "DOOR32.SYS",
                        "2\r\n5\r\n115200\r\nStart Board\r\n1\r\nCaller\r\ncaller\r\n20\r\n60\r\n"
                        "4\r\n1\r\n");
    loopback::Child door =
        loopback::Spawn({program, "--door", (node / "DOOR32.SYS").string(), "--palette", "osc4"},
                        {{board_fd, 5}}, {"TMPDIR=" + run.Path().string()}, node);
    ::close(board_fd);
    {
      loopback::Caller caller(caller_fd, caller_fd, false);
      const bool began = caller.ReadUntil(
          [](const std::string& bytes) { return bytes.find("\x1b]4;") != std::string::npos; }, 10s);
      started += began ? 1 : 0;
    }  // the caller hangs up
    rusage usage{};
    door.Wait(&usage);
    cpu_ms.push_back(CpuMs(usage));
  }
  std::sort(cpu_ms.begin(), cpu_ms.end());
  std::printf("door starts:                %d (%s)\n", runs, program.c_str());
  std::printf("show begun on the line:     %d of %d\n", started, runs);
  std::printf("CPU to the first fade step: %.2f ms median, %.2f ms at least, %.2f ms at most\n",
              cpu_ms[cpu_ms.size() / 2], cpu_ms.front(), cpu_ms.back());
  return started == runs ? 0 : 1;
}
