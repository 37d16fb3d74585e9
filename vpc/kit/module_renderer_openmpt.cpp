// The renderer over libopenmpt, for builds that have it (bbsad). The library is opened at
// run time, on the first module it is asked for, never at the program's start: a door, which
// plays on the project's own replayer, and a machine without the library load none of it.
// Where it cannot be opened, modules play on the project's own replayer.

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include "vpc/kit/module_patch.h"
#include "vpc/kit/module_renderer.h"

namespace {

constexpr std::size_t kMixBlock = 1024;
constexpr const char* kLibrary = "libopenmpt.so.0";

// The few calls of the library's C interface the renderer makes.
struct Openmpt {
  // decltype takes each signature from the library's headers without calling the function, so the
  // build gets checked types but no link-time need for the library.
  decltype(&openmpt_module_ext_create_from_memory) create = nullptr;
  decltype(&openmpt_module_ext_destroy) destroy = nullptr;
  decltype(&openmpt_module_ext_get_module) module = nullptr;
  decltype(&openmpt_module_ext_get_interface) get_interface = nullptr;
  decltype(&openmpt_module_set_render_param) set_render_param = nullptr;
  decltype(&openmpt_module_ctl_set_boolean) ctl_set_boolean = nullptr;
  decltype(&openmpt_module_ctl_set_text) ctl_set_text = nullptr;
  decltype(&openmpt_module_set_repeat_count) set_repeat_count = nullptr;
  decltype(&openmpt_module_read_float_mono) read_mono = nullptr;
  decltype(&openmpt_module_get_num_channels) num_channels = nullptr;
  decltype(&openmpt_module_get_current_order) current_order = nullptr;
  decltype(&openmpt_module_get_current_row) current_row = nullptr;
};

// `Function` is deduced from the field passed in, so the cast follows that field's declared type.
template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// The library once opened, or nullptr where it cannot be; kept open for the process.
const Openmpt* Library() {
  static Openmpt api;
  static bool loaded = false;
  static std::once_flag once;
  // Threads that arrive together wait for a single attempt, and its outcome stands: a library that
  // failed to open is not tried again.
  std::call_once(once, [] {
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      return;
    }
    // One missing name stops the chain and leaves `loaded` false. Some pointers may be set by
    // then, which is why the table is handed out only when `loaded` is true.
    loaded = Find(library, "openmpt_module_ext_create_from_memory", api.create) &&
             Find(library, "openmpt_module_ext_destroy", api.destroy) &&
             Find(library, "openmpt_module_ext_get_module", api.module) &&
             Find(library, "openmpt_module_ext_get_interface", api.get_interface) &&
             Find(library, "openmpt_module_set_render_param", api.set_render_param) &&
             Find(library, "openmpt_module_ctl_set_boolean", api.ctl_set_boolean) &&
             Find(library, "openmpt_module_ctl_set_text", api.ctl_set_text) &&
             Find(library, "openmpt_module_set_repeat_count", api.set_repeat_count) &&
             Find(library, "openmpt_module_read_float_mono", api.read_mono) &&
             Find(library, "openmpt_module_get_num_channels", api.num_channels) &&
             Find(library, "openmpt_module_get_current_order", api.current_order) &&
             Find(library, "openmpt_module_get_current_row", api.current_row);
  });
  return loaded ? &api : nullptr;
}

// The library writes its loading notes to a log and reports errors; the kit prints nothing.
void LogNothing(const char*, void*) {}
// This result tells the library neither to log nor to store the error; failures reach the renderer
// through return values instead.
int IgnoreErrors(int, void*) {
  return OPENMPT_ERROR_FUNC_RESULT_NONE;
}

// Centres the float on 128 and clips it: 0.0 gives 128, 0.5 gives 192, -1.0 gives 0, and 1.0 would
// give 256 but is held at 255.
uint8_t ToUnsigned8(float mixed) {
  return static_cast<uint8_t>(std::clamp(std::lround(mixed * 128.0f) + 128L, 0L, 255L));
}

class OpenmptRenderer final : public ModuleRenderer {
 public:
  OpenmptRenderer(const Openmpt& api, std::vector<uint8_t> module, const ModuleSettings& settings)
      : ModuleRenderer(settings), api_(api), bytes_(std::move(module)), mix_(kMixBlock) {}
  // Also cleans up after a Start that failed halfway. module_ belongs to ext_ and is not destroyed
  // by itself.
  ~OpenmptRenderer() override {
    if (ext_ != nullptr) {
      api_.destroy(ext_);
    }
  }

  // Has to succeed before any other method is called, since it fills module_ and interactive_,
  // which they use unchecked.
  bool Start(const ModuleSettings& settings) {
    ext_ = api_.create(bytes_.data(), bytes_.size(), LogNothing, nullptr, IgnoreErrors, nullptr,
                       nullptr, nullptr, nullptr);
    if (ext_ == nullptr) {
      return false;
    }
    module_ = api_.module(ext_);
    // A filter length of 1 means no interpolation, and a ramping strength of 0 leaves volume
    // changes abrupt. The Amiga emulation is turned off because it would override the chosen
    // filter.
    api_.set_render_param(module_, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    api_.set_render_param(module_, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    api_.ctl_set_boolean(module_, "render.resampler.emulate_amiga", 0);
    // With "stop", reads past the end return no frames, and Mix recognises the end of the song by
    // that.
    api_.ctl_set_text(module_, "play.at_end", "stop");
    // -1 repeats for ever; 0 plays the song once.
    api_.set_repeat_count(module_, settings.song_end_mode == SongEndMode::kLoopFromStart ? -1 : 0);
    return api_.get_interface(ext_, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive_,
                              sizeof interactive_) != 0 &&
           interactive_.set_channel_volume != nullptr;
  }

  void SetVolumes(const std::array<uint8_t, 4>& volumes) override {
    // Bounded both ways: `volumes` has four entries, and the module may have fewer channels.
    const int channels = std::min<int>(4, api_.num_channels(module_));
    for (int channel = 0; channel < channels; ++channel) {
      interactive_.set_channel_volume(ext_, channel, volumes[channel] / 255.0);
    }
  }
  int Position() const override { return api_.current_order(module_); }
  int Row() const override { return api_.current_row(module_); }

 protected:
  // Works in pieces that fit mix_: a count of 2500 is read as 1024, 1024 and 452. If the second
  // read gives only 300 frames, the other 724 become 0.0 and so 128, the last 452 bytes are filled
  // with silence, and the result is false. A song that ends exactly on a block's edge is noticed
  // at the next read, which gives nothing.
  bool Mix(uint8_t* out, std::size_t count) override {
    while (count > 0) {
      const std::size_t block = std::min(count, kMixBlock);
      const std::size_t mixed =
          api_.read_mono(module_, static_cast<int32_t>(RateHz()), block, mix_.data());
      std::fill(mix_.begin() + static_cast<std::ptrdiff_t>(mixed),
                mix_.begin() + static_cast<std::ptrdiff_t>(block), 0.0f);
      for (std::size_t i = 0; i < block; ++i) {
        out[i] = ToUnsigned8(mix_[i]);
      }
      out += block;
      count -= block;
      if (mixed < block) {
        std::fill(out, out + count, kSilence);
        return false;
      }
    }
    return true;
  }

 private:
  // Refers to the static table in Library, which outlives the renderers.
  const Openmpt& api_;
  std::vector<uint8_t> bytes_;
  openmpt_module_ext* ext_ = nullptr;
  openmpt_module* module_ = nullptr;
  openmpt_module_ext_interface_interactive interactive_{};
  std::vector<float> mix_;
};

}  // namespace

std::unique_ptr<ModuleRenderer> ModuleRenderer::Load(std::vector<uint8_t> module,
                                                     const ModuleSettings& settings) {
  const Openmpt* api = settings.own_replayer ? nullptr : Library();
  if (api == nullptr) {
    return LoadOwn(std::move(module), settings);
  }
  // The library is not told of the effect option or the song-end modes apart from looping, so they
  // are worked into the module's bytes. This has to happen before the bytes are moved into the
  // renderer. LoadOwn above gets them unpatched because its replayer takes both settings itself.
  if (settings.effect_option == 1) {
    RemoveEffect(module, module_format::Effect::kVolumeSlide);
  }
  MarkTrackerRules(module);
  if (settings.song_end_mode == SongEndMode::kEndOfPattern) {
    KeepFirstPosition(module);
  } else if (settings.song_end_mode == SongEndMode::kForwardJumpsOnly) {
    KeepForwardJumps(module);
  }
  auto renderer = std::make_unique<OpenmptRenderer>(*api, std::move(module), settings);
  // A module the library refuses gives nullptr; it is not tried again on the project's own
  // replayer, which steps in only when the library is absent or the settings ask for it.
  if (!renderer->Start(settings)) {
    return nullptr;
  }
  return renderer;
}
