// The module-player kit on DOS, with the virtual PC kit's statuses, devices and options.
// PlayerPlay reads the module whole into memory it takes from DOS (with the mixer's state
// and the Sound Blaster's DMA buffer in the same block), and the chosen device's interrupt
// feeds the mixer's samples out until PlayerStop, which every way out of the program also
// runs.

#include "dos/dos_services.h"
#include "dos/sound_devices.h"
#include "pc/pc.h"
#include "replayer/mod_mixer.h"
#include "runtime/player_steps.h"

namespace {

constexpr int kDevices = rt::kPlayerDevices;
constexpr uint16_t kParagraph = 16;
// Each half of the DMA buffer: about 23 ms at 11 kHz.
constexpr uint16_t kDmaBlock = 256;
constexpr uint32_t kDmaBytes = 2 * kDmaBlock;
constexpr uint32_t kDmaPage = 0x10000;

struct Kit {
  bool present[kDevices] = {};
  bool playing = false;
  uint16_t device = 0;
  uint8_t volumes[4] = {255, 255, 255, 255};
  uint16_t memory_segment = 0;
  modmix::Song* song = nullptr;
};
Kit kit;

constexpr uint32_t Paragraphs(uint32_t bytes) {
  return (bytes + kParagraph - 1) / kParagraph;
}

bool TakeMemory(uint32_t bytes, uint16_t& segment) {
  const uint32_t paragraphs = Paragraphs(bytes);
  if (paragraphs > 0xFFFF) {
    return false;
  }
  Registers r;
  r.set_ah(dosrt::DosFunction::kAllocate);
  r.bx = static_cast<uint16_t>(paragraphs);
  if (dosrt::CallDos(r) != 0) {
    return false;
  }
  segment = r.ax;
  return true;
}

void GiveMemory(uint16_t segment) {
  Registers r;
  r.set_ah(dosrt::DosFunction::kFree);
  r.es = segment;
  dosrt::CallDos(r);
}

void Fill(uint8_t* out, uint16_t count) {
  modmix::Mix(*kit.song, out, count);
}

void StopOnExit() {
  PlayerStop();
}

// The play steps on the real PC: one block of DOS memory holds the Sound Blaster's DMA
// buffer room twice over (so that one of its halves misses every 64 KB page edge), the
// mixer's state and the module.
constexpr uint32_t kSongOffset = 2 * kDmaBytes;
constexpr uint32_t kModuleOffset = kSongOffset + Paragraphs(sizeof(modmix::Song)) * kParagraph;

struct DosKit {
  uint16_t segment = 0;

  uint32_t Base() const { return static_cast<uint32_t>(segment) << 4; }
  bool Playing() const { return kit.playing; }
  const bool* Present() const { return kit.present; }
  uint16_t Open(const ShortString& name, dos::Handle& handle) { return dos::Open(name, handle); }
  uint16_t FileSize(dos::Handle handle, int32_t& size) { return dos::FileSize(handle, size); }
  uint16_t Close(dos::Handle handle) { return dos::Close(handle); }
  bool Reserve(uint32_t bytes) { return TakeMemory(kModuleOffset + bytes, segment); }
  void Release() { GiveMemory(segment); }

  // Into memory outside the program's segment: DOS writes to DS:DX.
  uint16_t Read(dos::Handle handle, uint32_t at, uint16_t count, uint16_t& got) {
    const uint32_t linear = Base() + kModuleOffset + at;
    Registers r;
    r.set_ah(dosrt::DosFunction::kRead);
    r.bx = handle;
    r.cx = count;
    r.ds = static_cast<uint16_t>(linear >> 4);
    r.dx = static_cast<uint16_t>(linear & 0xF);
    const uint16_t error = dosrt::CallDos(r);
    got = r.ax;
    return error;
  }

  bool Start(const rt::PlayRequest& play) {
    const uint32_t base = Base();
    auto* song = reinterpret_cast<modmix::Song*>(dosrt::Linear(base + kSongOffset));
    // Mixed at the rate the device really plays, so the song keeps its pitch. (The Sound
    // Blaster plays the rate asked for, or within 0.1 % of it.)
    const uint16_t played_hz =
        play.device == Player::kDevicePcSpeaker ? dosrt::SpeakerRate(play.rate_hz) : play.rate_hz;
    if (!modmix::Start(*song, dosrt::Linear(base + kModuleOffset), play.module_bytes, played_hz,
                       play.effect_option, play.song_end_mode)) {
      return false;
    }
    modmix::SetVolumes(*song, kit.volumes[0], kit.volumes[1], kit.volumes[2], kit.volumes[3]);
    kit.song = song;
    kit.memory_segment = segment;
    kit.device = play.device;
    kit.playing = true;
    dosrt::SetExitStep(dosrt::ExitStep::kPlayer, StopOnExit);
    if (play.device == Player::kDevicePcSpeaker) {
      dosrt::SpeakerStart(play.rate_hz, Fill);
    } else if (play.device == Player::kDeviceSoundBlaster) {
      uint32_t dma = base;
      if ((dma & (kDmaPage - 1)) + kDmaBytes > kDmaPage) {
        dma += kDmaBytes;
      }
      dosrt::SoundBlasterStart(play.rate_hz, Fill, dosrt::Linear(dma), kDmaBlock);
    }
    return true;
  }
};

}  // namespace

void PlayerInit() {
  for (bool& present : kit.present) {
    present = false;
  }
  kit.present[Player::kDevicePcSpeaker] = true;
  kit.present[Player::kDeviceSilent] = true;
  if (!kit.playing && dosrt::SoundBlasterDetect()) {
    kit.present[Player::kDeviceSoundBlaster] = true;
  }
}

void PlayerSetVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4) {
  kit.volumes[0] = channel1;
  kit.volumes[1] = channel2;
  kit.volumes[2] = channel3;
  kit.volumes[3] = channel4;
  if (kit.playing) {
    dosrt::DisableInterrupts();
    modmix::SetVolumes(*kit.song, channel1, channel2, channel3, channel4);
    dosrt::EnableInterrupts();
  }
}

void PlayerPlay(uint16_t& status,
                uint16_t device,
                uint16_t rate_hz,
                uint8_t effect_option,
                uint8_t song_end_mode,
                const ShortString& file_name) {
  DosKit steps;
  status = rt::PlayModule(steps, device, rate_hz, effect_option, song_end_mode, file_name);
}

void PlayerStop() {
  if (!kit.playing) {
    return;
  }
  if (kit.device == Player::kDevicePcSpeaker) {
    dosrt::SpeakerStop();
  } else if (kit.device == Player::kDeviceSoundBlaster) {
    dosrt::SoundBlasterStop();
  }
  dosrt::SetExitStep(dosrt::ExitStep::kPlayer, nullptr);
  GiveMemory(kit.memory_segment);
  kit.song = nullptr;
  kit.playing = false;
}
