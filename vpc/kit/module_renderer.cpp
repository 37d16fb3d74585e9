// What both replayers share: the device's bytes made of the mixed samples.

#include "vpc/kit/module_renderer.h"

#include <algorithm>

#include "vpc/kit/output_devices.h"

ModuleRenderer::ModuleRenderer(const ModuleSettings& settings)
    : device_(settings.device),
      rate_hz_(std::clamp(settings.rate_hz, kMinRateHz, kMaxRateHz)),
      speaker_(rate_hz_) {}

// Defined here because destroying replayer_ needs the complete Replayer type.
ModuleRenderer::~ModuleRenderer() = default;

void ModuleRenderer::Render(uint8_t* out, std::size_t count) {
  const DeviceSound sound = OutputDeviceOf(device_).sound;
  if (sound == DeviceSound::kNone) {
    std::fill(out, out + count, kSilence);
    return;
  }
  if (ended_) {
    std::fill(out, out + count, kSilence);  // the speaker's cone still settles
  } else {
    ended_ = !Mix(out, count);
  }
  if (sound == DeviceSound::kPulseWidth) {
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = speaker_.Play(out[i]);
    }
  }
}
