/*
 * Plays a module through libopenmpt and turns its mono float mix into one device's 8-bit stream.
 * Load patches the bytes first, since the replayer parses them on construction, then sets it to
 * repeat or stop as the song-end mode asks. Render pulls blocks through mix_ and passes them to
 * the device's conversion. Song position and speaker filter both carry over from call to call, so
 * samples must be taken in order.
 */
#include "vpc/kit/module_renderer.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <streambuf>

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include "pc/pc.h"
#include "vpc/kit/module_patch.h"
#include "vpc/kit/output_devices.h"

namespace {

// Also the size of mix_, so a single read must not ask for more frames than this.
constexpr std::size_t kMixBlock = 1024;

// The replayer writes its loading notes to a log; the kit prints nothing.
class NullBuffer : public std::streambuf {
 protected:
  // Reports success for each character, so the log stream does not enter a failed state.
  int overflow(int c) override { return traits_type::not_eof(c); }
};

uint8_t ToUnsigned8(float mixed) {
  // Silence at 0.0 gives 128 and -1.0 gives 0. Full scale at 1.0 gives 256, which the clamp brings
  // to 255; without it the cast would wrap to 0, a loud click.
  return static_cast<uint8_t>(std::clamp(std::lround(mixed * 128.0f) + 128L, 0L, 255L));
}

}  // namespace

// Members are destroyed in reverse order, so the module goes before the log it was given, and the
// log before its buffer. The interactive pointer belongs to the module and must not be deleted.
struct ModuleRenderer::Replayer {
  explicit Replayer(std::vector<uint8_t> module_bytes) : bytes(std::move(module_bytes)) {}

  std::vector<uint8_t> bytes;
  NullBuffer null_buffer;
  std::ostream log{&null_buffer};
  std::optional<openmpt::module_ext> module;
  openmpt::ext::interactive* interactive = nullptr;
};

std::unique_ptr<ModuleRenderer> ModuleRenderer::Load(std::vector<uint8_t> module,
                                                     const ModuleSettings& settings) {
  if (settings.effect_option == 1) {
    RemoveEffect(module, module_format::Effect::kVolumeSlide);
  }
  MarkTrackerRules(module);
  if (settings.song_end_mode == SongEndMode::kEndOfPattern) {
    KeepFirstPosition(module);
  } else if (settings.song_end_mode == SongEndMode::kForwardJumpsOnly) {
    KeepForwardJumps(module);
  }

  auto replayer = std::make_unique<Replayer>(std::move(module));
  try {
    replayer->module.emplace(replayer->bytes, replayer->log);
    openmpt::module_ext& m = *replayer->module;
    m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    m.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
    m.ctl_set_boolean("render.resampler.emulate_amiga", false);
    // With "stop", reads past the end keep returning no frames, which Render takes as the end of
    // the song.
    m.ctl_set_text("play.at_end", "stop");
    // A count of -1 repeats for ever; 0 plays the song once.
    m.set_repeat_count(settings.song_end_mode == SongEndMode::kLoopFromStart ? -1 : 0);
    replayer->interactive =
        static_cast<openmpt::ext::interactive*>(m.get_interface(openmpt::ext::interactive_id));
  } catch (const std::exception&) {
    return nullptr;
  }
  // Refused here so that SetVolumes can use the pointer unchecked.
  if (replayer->interactive == nullptr) {
    return nullptr;
  }
  // The constructor is private, out of make_unique's reach.
  return std::unique_ptr<ModuleRenderer>(new ModuleRenderer(std::move(replayer), settings));
}

ModuleRenderer::ModuleRenderer(std::unique_ptr<Replayer> replayer, const ModuleSettings& settings)
    : replayer_(std::move(replayer)),
      device_(settings.device),
      rate_hz_(std::clamp(settings.rate_hz, kMinRateHz, kMaxRateHz)),
      speaker_(rate_hz_),
      mix_(kMixBlock) {}

// Defined here because destroying replayer_ needs the complete Replayer type.
ModuleRenderer::~ModuleRenderer() = default;

void ModuleRenderer::SetVolumes(const std::array<uint8_t, 4>& volumes) {
  const int channels = std::min<int>(4, replayer_->module->get_num_channels());
  for (int channel = 0; channel < channels; ++channel) {
    // Scales a byte to the replayer's 0 to 1 range: 255 gives 1.0, 51 gives 0.2.
    replayer_->interactive->set_channel_volume(channel, volumes[channel] / 255.0);
  }
}

int ModuleRenderer::Position() const {
  return replayer_->module->get_current_order();
}

int ModuleRenderer::Row() const {
  return replayer_->module->get_current_row();
}

void ModuleRenderer::Render(uint8_t* out, std::size_t count) {
  while (count > 0) {
    const std::size_t block = std::min(count, kMixBlock);
    std::size_t mixed = 0;
    const DeviceSound sound = OutputDeviceOf(device_).sound;
    // A silent device never advances the song, so its position stands still and Ended stays false.
    if (!ended_ && sound != DeviceSound::kNone) {
      try {
        mixed = replayer_->module->read(static_cast<int32_t>(rate_hz_), block, mix_.data());
      } catch (const std::exception&) {
        mixed = 0;
      }
      // A short read marks the end for good, and so does an exception, which leaves mixed at 0. A
      // song that ends exactly on a block's edge is noticed at the next read.
      ended_ = mixed < block;
    }
    // Clears what earlier blocks left in mix_, so the tail converts to silence.
    std::fill(mix_.begin() + static_cast<std::ptrdiff_t>(mixed),
              mix_.begin() + static_cast<std::ptrdiff_t>(block), 0.0f);
    switch (sound) {
      case DeviceSound::kPulseWidth:
        for (std::size_t i = 0; i < block; ++i) {
          // The speaker keeps filter state, so it takes every sample once and in order, the
          // silence after the end included.
          out[i] = speaker_.Play(ToUnsigned8(mix_[i]));
        }
        break;
      case DeviceSound::kSamples:
        for (std::size_t i = 0; i < block; ++i) {
          out[i] = ToUnsigned8(mix_[i]);
        }
        break;
      case DeviceSound::kNone:
        std::fill(out, out + block, kSilence);
        break;
    }
    out += block;
    count -= block;
  }
}
