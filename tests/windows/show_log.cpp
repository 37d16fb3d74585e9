// The whole show on a virtual PC on the virtual clock, as a log of what the monitor showed
// and the sound capture, the same program built for Linux and for Windows so that the two
// can be compared: one line a distinct frame (the virtual time in ms and a hash of the
// frame's cells, colours, blink and cursor), then the exit code.
//
//   show_log PROGRAM_FILE DIRECTORY KEY_MS LOG WAV
//
// PROGRAM_FILE is a made advert: the show copies its module from that file's end into
// DIRECTORY's tempmod.mod. KEY_MS is when a key is typed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "show/program.h"
#include "vpc/machine/machine.h"

namespace {

class Fnv {
 public:
  void Add(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < count; ++i) {
      hash_ = (hash_ ^ bytes[i]) * 0x100000001b3ULL;
    }
  }
  template <typename T>
  void AddValue(const T& value) {
    Add(&value, sizeof value);
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

uint64_t HashOf(const DisplayFrame& frame) {
  Fnv hash;
  hash.AddValue(frame.video_mode);
  hash.AddValue(frame.columns);
  hash.AddValue(frame.rows);
  for (int i = 0; i < frame.columns * frame.rows; ++i) {
    hash.AddValue(frame.cells[static_cast<std::size_t>(i)].character);
    hash.AddValue(frame.cells[static_cast<std::size_t>(i)].attribute);
  }
  for (const DacColour& colour : frame.text_colours) {
    hash.AddValue(colour.red);
    hash.AddValue(colour.green);
    hash.AddValue(colour.blue);
  }
  hash.AddValue(frame.border.red);
  hash.AddValue(frame.border.green);
  hash.AddValue(frame.border.blue);
  hash.AddValue(frame.blink_enabled);
  hash.AddValue(frame.cursor.column);
  hash.AddValue(frame.cursor.row);
  hash.AddValue(frame.cursor.visible);
  return hash.Value();
}

class FrameLog final : public HostHooks {
 public:
  FrameLog(Machine& machine, uint64_t key_ms, std::FILE* log)
      : machine_(machine), key_ms_(key_ms), log_(log) {}

  void BeforeWait(uint16_t) override { Look(); }
  void BeforeKeyTest() override { Look(); }
  void ProgramEnded(int) override { Look(); }

 private:
  void Look() {
    const uint64_t now_ms = machine_.clock.NowUs() / 1000;
    if (!typed_ && now_ms >= key_ms_) {
      machine_.keyboard.Type(0x1C0D);  // Return
      typed_ = true;
    }
    const uint64_t hash = HashOf(machine_.display.Frame());
    if (!any_ || hash != last_) {
      std::fprintf(log_, "%llu %016llx\n", static_cast<unsigned long long>(now_ms),
                   static_cast<unsigned long long>(hash));
      last_ = hash;
      any_ = true;
    }
  }

  Machine& machine_;
  uint64_t key_ms_;
  std::FILE* log_;
  bool typed_ = false;
  bool any_ = false;
  uint64_t last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: show_log PROGRAM_FILE DIRECTORY KEY_MS LOG WAV\n", stderr);
    return 2;
  }
  std::FILE* log = std::fopen(argv[4], "wb");
  if (log == nullptr) {
    std::perror(argv[4]);
    return 2;
  }
  MachineConfig config;
  config.program_path = argv[1];
  config.current_directory = argv[2];
  VirtualClock clock;
  int exit_code = 0;
  {
    Machine machine(clock, config);
    machine.player.SetCapture(std::filesystem::path(argv[5]));
    FrameLog frames(machine, std::strtoull(argv[3], nullptr, 10), log);
    const ScopedHostHooks presenting(machine.host_hooks, frames);
    exit_code = machine.Run(&ProgramMain);
  }
  std::fprintf(log, "exit %d\n", exit_code);
  std::fclose(log);
  return 0;
}
