// The module-player kit on DOS, with the virtual PC kit's statuses, devices and options.
// PlayerPlay reads the module whole into memory it takes from DOS (with the mixer's state
// and the Sound Blaster's DMA buffer in the same block), and the chosen device's interrupt
// feeds the mixer's samples out until PlayerStop, which every way out of the program also
// runs.

#include "dos/dos_services.h"
#include "dos/sound_devices.h"
#include "pc/pc.h"
#include "replayer/mod_mixer.h"
#include "runtime/device_choice.h"

namespace {

constexpr int kDevices = rt::kPlayerDevices;
constexpr int kMaxFileName = 52;
constexpr uint16_t kReadBlock = 0x8000;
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

uint32_t Paragraphs(uint32_t bytes) {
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

// Reads into memory outside the program's segment: DOS writes to DS:DX.
bool ReadFar(dos::Handle handle, uint32_t linear, uint32_t bytes) {
  while (bytes > 0) {
    const uint16_t count = bytes < kReadBlock ? static_cast<uint16_t>(bytes) : kReadBlock;
    Registers r;
    r.set_ah(dosrt::DosFunction::kRead);
    r.bx = handle;
    r.cx = count;
    r.ds = static_cast<uint16_t>(linear >> 4);
    r.dx = static_cast<uint16_t>(linear & 0xF);
    if (dosrt::CallDos(r) != 0 || r.ax == 0) {
      return false;
    }
    linear += r.ax;
    bytes -= r.ax;
  }
  return true;
}

void Fill(uint8_t* out, uint16_t count) {
  modmix::Mix(*kit.song, out, count);
}

void StopOnExit() {
  PlayerStop();
}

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
  if (kit.playing) {
    status = Player::kStatusAlreadyPlaying;
    return;
  }
  const uint16_t chosen = rt::ChooseDevice(device, kit.present);

  dos::Handle handle = 0;
  if (file_name.Length() > kMaxFileName || dos::Open(file_name, handle) != 0) {
    status = Player::kStatusFileError;
    return;
  }
  int32_t size = 0;
  if (dos::FileSize(handle, size) != 0 || size < 0) {
    dos::Close(handle);
    status = Player::kStatusFileError;
    return;
  }
  const uint32_t module_bytes = static_cast<uint32_t>(size);
  // DMA buffer room twice over, so that one of its halves misses every 64 KB page edge.
  const uint32_t song_offset = 2 * kDmaBytes;
  const uint32_t module_offset = song_offset + Paragraphs(sizeof(modmix::Song)) * kParagraph;
  uint16_t segment = 0;
  if (!TakeMemory(module_offset + module_bytes, segment)) {
    dos::Close(handle);
    status = Player::kStatusNoMemory;
    return;
  }
  const uint32_t base = static_cast<uint32_t>(segment) << 4;
  const bool read_ok = ReadFar(handle, base + module_offset, module_bytes);
  const bool closed = dos::Close(handle) == 0;
  auto* song = reinterpret_cast<modmix::Song*>(dosrt::Linear(base + song_offset));
  // Mixed at the rate the device really plays, so the song keeps its pitch. (The Sound
  // Blaster plays the rate asked for, or within 0.1 % of it.)
  const uint16_t played_hz =
      chosen == Player::kDevicePcSpeaker ? dosrt::SpeakerRate(rate_hz) : rate_hz;
  if (!read_ok || !closed ||
      !modmix::Start(*song, dosrt::Linear(base + module_offset), module_bytes, played_hz,
                     effect_option, song_end_mode)) {
    GiveMemory(segment);
    status = Player::kStatusFileError;
    return;
  }
  modmix::SetVolumes(*song, kit.volumes[0], kit.volumes[1], kit.volumes[2], kit.volumes[3]);

  kit.song = song;
  kit.memory_segment = segment;
  kit.device = chosen;
  kit.playing = true;
  dosrt::SetExitHook(StopOnExit);
  if (chosen == Player::kDevicePcSpeaker) {
    dosrt::SpeakerStart(rate_hz, Fill);
  } else if (chosen == Player::kDeviceSoundBlaster) {
    uint32_t dma = base;
    if ((dma & (kDmaPage - 1)) + kDmaBytes > kDmaPage) {
      dma += kDmaBytes;
    }
    dosrt::SoundBlasterStart(rate_hz, Fill, dosrt::Linear(dma), kDmaBlock);
  }
  status = Player::kStatusPlaying;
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
  dosrt::SetExitHook(nullptr);
  GiveMemory(kit.memory_segment);
  kit.song = nullptr;
  kit.playing = false;
}
