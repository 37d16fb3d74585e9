#include "hosts/audio/sdl_audio_output.h"

#include <dlfcn.h>

#include <SDL.h>

namespace {
// SDL's share of the queue: about 46 ms at 11 kHz, well inside the kit's lead.
constexpr Uint16 kDeviceBufferSamples = 512;

void LogNothing(void*, int, SDL_LogPriority, const char*) {}

// ALSA, which SDL loads at run time, prints its own errors to stderr (a machine without a
// sound card gets a screenful) unless it is given a handler. The library is loaded here
// first, if it is there at all, and kept, so SDL gets the same instance with the handler.
void AlsaSaysNothing(const char*, int, const char*, int, const char*, ...) {}

void QuietenAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (alsa == nullptr) {
    return;
  }
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(AlsaSaysNothing);
  }
}
}  // namespace

SdlAudioOutput::~SdlAudioOutput() {
  Close();
  if (subsystem_started_ && !leave_running_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool SdlAudioOutput::Open(uint32_t rate_hz) {
  Close();
  if (!subsystem_started_) {
    if (subsystem_failed_) {
      return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "bbsad");
    SDL_LogSetOutputFunction(LogNothing, nullptr);
    QuietenAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      subsystem_failed_ = true;
      return false;
    }
    subsystem_started_ = true;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(rate_hz);
  wanted.format = AUDIO_U8;
  wanted.channels = 1;
  wanted.samples = kDeviceBufferSamples;
  wanted.callback = nullptr;  // samples are queued
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts from exactly this format itself.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) {
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudioOutput::Write(const uint8_t* samples, std::size_t count) {
  if (device_ != 0 && count > 0) {
    SDL_QueueAudio(device_, samples, static_cast<Uint32>(count));
  }
}

void SdlAudioOutput::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
}
