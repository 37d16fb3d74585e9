#include "hosts/audio/sdl_audio_output.h"

#include <dlfcn.h>

#include <mutex>

#include <SDL.h>

namespace {
constexpr const char* kLibrary = "libSDL2-2.0.so.0";

// The calls of SDL's the output makes. SDL is opened at run time, when a show first asks
// for sound, never at the program's start: a door, which has no sound output, loads none of
// it, nor a machine without it, where the show then runs silently.
struct Sdl {
  decltype(&SDL_SetHint) set_hint = nullptr;
  decltype(&SDL_LogSetOutputFunction) log_set_output = nullptr;
  decltype(&SDL_InitSubSystem) init_subsystem = nullptr;
  decltype(&SDL_QuitSubSystem) quit_subsystem = nullptr;
  decltype(&SDL_OpenAudioDevice) open_device = nullptr;
  decltype(&SDL_PauseAudioDevice) pause_device = nullptr;
  decltype(&SDL_QueueAudio) queue_audio = nullptr;
  decltype(&SDL_CloseAudioDevice) close_device = nullptr;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// SDL once opened, or nullptr where it cannot be; kept open for the process.
const Sdl* Library() {
  static Sdl api;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      return;
    }
    loaded = Find(library, "SDL_SetHint", api.set_hint) &&
             Find(library, "SDL_LogSetOutputFunction", api.log_set_output) &&
             Find(library, "SDL_InitSubSystem", api.init_subsystem) &&
             Find(library, "SDL_QuitSubSystem", api.quit_subsystem) &&
             Find(library, "SDL_OpenAudioDevice", api.open_device) &&
             Find(library, "SDL_PauseAudioDevice", api.pause_device) &&
             Find(library, "SDL_QueueAudio", api.queue_audio) &&
             Find(library, "SDL_CloseAudioDevice", api.close_device);
  });
  return loaded ? &api : nullptr;
}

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
    Library()->quit_subsystem(SDL_INIT_AUDIO);
  }
}

bool SdlAudioOutput::Open(uint32_t rate_hz) {
  Close();
  if (!subsystem_started_) {
    const Sdl* sdl = Library();
    if (subsystem_failed_ || sdl == nullptr) {
      subsystem_failed_ = true;
      return false;
    }
    sdl->set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->set_hint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "bbsad");
    sdl->log_set_output(LogNothing, nullptr);
    QuietenAlsa();
    if (sdl->init_subsystem(SDL_INIT_AUDIO) != 0) {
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
  const Sdl* sdl = Library();
  device_ = sdl->open_device(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) {
    return false;
  }
  sdl->pause_device(device_, 0);
  return true;
}

void SdlAudioOutput::Write(const uint8_t* samples, std::size_t count) {
  if (device_ != 0 && count > 0) {
    Library()->queue_audio(device_, samples, static_cast<Uint32>(count));
  }
}

void SdlAudioOutput::Close() {
  if (device_ != 0) {
    Library()->close_device(device_);
    device_ = 0;
  }
}
