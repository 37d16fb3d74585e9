// What the web page must show and play, from the virtual PC: the show on the virtual
// clock from the window host's DOS prompt, the key at a given instant, the Sound Blaster
// chosen; the VGA picture of chosen 70 Hz refreshes (after the end, the DOS prompt under
// the closing line, as the window host shows it), the kit's capture of the music, and the
// DOS program's replayer's stream of the same length.
//
//   web_reference --key-at US --out DIR [--program FILE] [--frame K]...
//
// DIR gets summary.json, frame-K.rgb (720x400, three bytes a dot), capture.u8 and
// replayer.u8 (8-bit unsigned mono at the music's rate). The board is the one built into
// this executable, which bbsad-make can replace (--image); the module is the last bytes of
// FILE, by default this executable.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hosts/vga/dos_prompt.h"
#include "hosts/vga/frame_timeline.h"
#include "hosts/vga/vga_picture.h"
#include "hosts/vga/vga_rom_font.h"
#include "replayer/mod_mixer.h"
#include "show/board_block.h"
#include "show/program.h"
#include "vpc/kit/audio_output.h"
#include "vpc/machine/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kSpaceKey = 0x3920;  // what the page types for a test's key
constexpr uint64_t kAfterEndUs = 60'000'000;

class SilentOutput final : public AudioOutput {
 public:
  bool Open(uint32_t) override { return true; }
  void Write(const uint8_t*, std::size_t) override {}
  void Close() override {}
};

class ReferenceHooks final : public HostHooks {
 public:
  ReferenceHooks(Machine& machine, uint64_t key_at_us, FrameTimeline& frames)
      : machine_(machine), key_at_us_(key_at_us), frames_(frames) {}
  void BeforeWait(uint16_t) override { Observe(); }
  void BeforeKeyTest() override { Observe(); }
  void BeforeConsoleOutput() override { NoteMusic(); }
  void AfterPortWrite(uint16_t, uint8_t) override { NoteMusic(); }
  void ProgramEnded(int) override {
    NoteMusic();
    end_us = machine_.clock.NowUs();
    dos_prompt::WritePromptAfterProgram(machine_.bios);
    frames_.Observe(machine_.display, end_us);
    frames_.Finish(end_us + kAfterEndUs);
  }

  uint64_t key_us = 0;
  uint64_t end_us = 0;
  int64_t music_start_us = -1;
  int64_t music_stop_us = -1;

 private:
  void NoteMusic() {
    const bool playing = machine_.player.Playing();
    if (music_start_us < 0 && playing) {
      music_start_us = static_cast<int64_t>(machine_.clock.NowUs());
    } else if (music_start_us >= 0 && !playing && music_stop_us < 0) {
      music_stop_us = static_cast<int64_t>(machine_.clock.NowUs());
    }
  }
  void Observe() {
    NoteMusic();
    const uint64_t now_us = machine_.clock.NowUs();
    frames_.Observe(machine_.display, now_us);
    if (key_us == 0 && now_us >= key_at_us_) {
      key_us = now_us;
      machine_.keyboard.Type(kSpaceKey);
    }
  }
  Machine& machine_;
  uint64_t key_at_us_;
  FrameTimeline& frames_;
};

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "web_reference: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] void Usage() {
  std::fputs("usage: web_reference --key-at US --out DIR [--program FILE] [--frame K]...\n",
             stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<uint64_t> key_at_us;
  fs::path out;
  fs::path program;
  std::vector<uint64_t> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      Usage();
    }
    const char* value = argv[++i];
    if (arg == "--key-at") {
      key_at_us = std::strtoull(value, nullptr, 10);
    } else if (arg == "--out") {
      out = value;
    } else if (arg == "--program") {
      program = value;
    } else if (arg == "--frame") {
      wanted.push_back(std::strtoull(value, nullptr, 10));
    } else {
      Usage();
    }
  }
  if (!key_at_us || out.empty()) {
    Usage();
  }
  fs::create_directories(out / "dos");
  const fs::path self = fs::read_symlink("/proc/self/exe");
  if (program.empty()) {
    program = self;
  }

  VirtualClock clock;
  MachineConfig config = DosPromptConfig();
  config.environment = {"BLASTER=A220 I7 D1 T3"};
  config.current_directory = out / "dos";
  config.program_path = program;
  SilentOutput output;
  FrameTimeline frames;
  Machine machine(clock, config);
  machine.player.SetAudioOutput(&output);
  SoundCapture sound;
  machine.player.SetCapture(&sound);
  ReferenceHooks hooks(machine, *key_at_us, frames);
  int exit_code = 0;
  {
    const ScopedHostHooks presenting(machine.host_hooks, hooks);
    exit_code = machine.Run(&ProgramMain);
  }

  const uint32_t rate_hz = sound.rate_hz;
  const std::vector<uint8_t>& capture = sound.samples;
  WriteBytes(out / "capture.u8", capture);

  // The DOS program's replayer over the kit's settings, as many samples as the kit played.
  const std::vector<uint8_t> file = ReadBytes(program);
  const auto module_length = static_cast<size_t>(kBoard.ModuleLength());
  const std::vector<uint8_t> module(file.end() - static_cast<std::ptrdiff_t>(module_length),
                                    file.end());
  auto song = std::make_unique<modmix::Song>();
  std::vector<uint8_t> replayer(capture.size());
  if (!modmix::Start(*song, module.data(), static_cast<uint32_t>(module.size()),
                     static_cast<uint16_t>(rate_hz), machine.player.EffectOption(),
                     machine.player.SongEndMode())) {
    std::fputs("web_reference: the replayer does not take the module\n", stderr);
    return 1;
  }
  const std::array<uint8_t, 4>& volumes = machine.player.Volumes();
  modmix::SetVolumes(*song, volumes[0], volumes[1], volumes[2], volumes[3]);
  for (size_t done = 0; done < replayer.size();) {
    const auto piece = static_cast<uint16_t>(std::min<size_t>(replayer.size() - done, 4096));
    modmix::Mix(*song, replayer.data() + done, piece);
    done += piece;
  }
  WriteBytes(out / "replayer.u8", replayer);

  const VgaFonts& fonts = RomVgaFonts();
  VgaImage image;
  for (const uint64_t k : wanted) {
    DrawVgaPicture(frames.Frame(std::min(k, frames.Frames() - 1)), fonts, k, image);
    WriteBytes(out / ("frame-" + std::to_string(k) + ".rgb"), AtMonitorWidth(image));
  }

  std::FILE* summary = std::fopen((out / "summary.json").c_str(), "w");
  std::fprintf(summary,
               "{\"exitCode\": %d, \"keyUs\": %llu, \"endUs\": %llu, \"musicStartUs\": %lld, "
               "\"musicStopUs\": %lld, \"musicRate\": %u, \"musicCount\": %zu, \"device\": %u}\n",
               exit_code, static_cast<unsigned long long>(hooks.key_us),
               static_cast<unsigned long long>(hooks.end_us),
               static_cast<long long>(hooks.music_start_us),
               static_cast<long long>(hooks.music_stop_us), rate_hz, capture.size(),
               machine.player.Device());
  std::fclose(summary);
  return 0;
}
