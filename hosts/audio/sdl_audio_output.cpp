#include "hosts/audio/sdl_audio_output.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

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

// Whether anything here could play a sound: a driver named for SDL, a sound server's
// socket (PulseAudio's, PipeWire's) or a sound card's playback device. Where there is none,
// SDL and the sound server's libraries, some 8 MB of a show's memory and 4 ms of its start,
// are never loaded: the open would only fail.
bool SoundMayPlay() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
  };
  auto there = [](const std::string& path) {
    struct stat found {};
    return ::stat(path.c_str(), &found) == 0;
  };
  if (set("SDL_AUDIODRIVER") != nullptr || set("PULSE_SERVER") != nullptr ||
      set("AUDIODEV") != nullptr) {
    return true;
  }
  std::string runtime_dirs[3];
  if (const char* pulse = set("PULSE_RUNTIME_PATH")) {
    runtime_dirs[0] = pulse;
    if (there(runtime_dirs[0] + "/native")) {
      return true;
    }
  }
  if (const char* xdg = set("XDG_RUNTIME_DIR")) {
    runtime_dirs[1] = xdg;
  }
  runtime_dirs[2] = "/run/user/" + std::to_string(::getuid());
  for (int i = 1; i < 3; ++i) {
    if (!runtime_dirs[i].empty() &&
        (there(runtime_dirs[i] + "/pulse/native") || there(runtime_dirs[i] + "/pipewire-0"))) {
      return true;
    }
  }
  if (const char* pipewire = set("PIPEWIRE_RUNTIME_DIR");
      pipewire != nullptr && there(std::string(pipewire) + "/pipewire-0")) {
    return true;
  }
  return there("/var/run/pulse/native") || there("/dev/snd") || there("/dev/dsp");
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
    if (subsystem_failed_ || !SoundMayPlay()) {
      subsystem_failed_ = true;
      return false;
    }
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
