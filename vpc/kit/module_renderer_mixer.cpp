// The renderer over the project's own replayer, the one the DOS program plays with: for a
// build that must not need libopenmpt (a bare server). The replayer takes the effect option
// and the song-end modes itself, so the module plays unpatched.

#include <algorithm>

#include "replayer/mod_mixer.h"
#include "vpc/kit/module_renderer.h"
#include "vpc/kit/output_devices.h"

struct ModuleRenderer::Replayer {
  explicit Replayer(std::vector<uint8_t> module_bytes) : bytes(std::move(module_bytes)) {}

  std::vector<uint8_t> bytes;  // read in place by the song
  modmix::Song song;
};

std::unique_ptr<ModuleRenderer> ModuleRenderer::Load(std::vector<uint8_t> module,
                                                     const ModuleSettings& settings) {
  auto replayer = std::make_unique<Replayer>(std::move(module));
  const uint32_t rate_hz = std::clamp(settings.rate_hz, kMinRateHz, kMaxRateHz);
  if (replayer->bytes.size() > UINT32_MAX ||
      !modmix::Start(replayer->song, replayer->bytes.data(),
                     static_cast<uint32_t>(replayer->bytes.size()), static_cast<uint16_t>(rate_hz),
                     settings.effect_option, settings.song_end_mode)) {
    return nullptr;
  }
  // The constructor is private, out of make_unique's reach.
  return std::unique_ptr<ModuleRenderer>(new ModuleRenderer(std::move(replayer), settings));
}

ModuleRenderer::ModuleRenderer(std::unique_ptr<Replayer> replayer, const ModuleSettings& settings)
    : replayer_(std::move(replayer)),
      device_(settings.device),
      rate_hz_(std::clamp(settings.rate_hz, kMinRateHz, kMaxRateHz)),
      speaker_(rate_hz_) {}

ModuleRenderer::~ModuleRenderer() = default;

void ModuleRenderer::SetVolumes(const std::array<uint8_t, 4>& volumes) {
  modmix::SetVolumes(replayer_->song, volumes[0], volumes[1], volumes[2], volumes[3]);
}

int ModuleRenderer::Position() const {
  return modmix::Position(replayer_->song);
}

int ModuleRenderer::Row() const {
  return replayer_->song.row;
}

void ModuleRenderer::Render(uint8_t* out, std::size_t count) {
  const DeviceSound sound = OutputDeviceOf(device_).sound;
  if (sound == DeviceSound::kNone) {
    std::fill(out, out + count, kSilence);
    return;
  }
  while (count > 0) {
    const auto block = static_cast<uint16_t>(std::min<std::size_t>(count, UINT16_MAX));
    modmix::Mix(replayer_->song, out, block);
    if (sound == DeviceSound::kPulseWidth) {
      for (uint16_t i = 0; i < block; ++i) {
        out[i] = speaker_.Play(out[i]);
      }
    }
    out += block;
    count -= block;
  }
  ended_ = modmix::Ended(replayer_->song);
}
