// The renderer over the project's own replayer, the one the DOS program plays with: for a
// build that must not need libopenmpt (a bare server), a door, and wherever libopenmpt does
// not load. The replayer takes the effect option and the song-end modes itself, so the
// module plays unpatched.

#include <algorithm>

#include "replayer/mod_mixer.h"
#include "vpc/kit/module_renderer.h"

namespace {

class OwnRenderer final : public ModuleRenderer {
 public:
  OwnRenderer(std::vector<uint8_t> module, const ModuleSettings& settings)
      : ModuleRenderer(settings), bytes_(std::move(module)) {}

  bool Start(const ModuleSettings& settings) {
    return bytes_.size() <= UINT32_MAX &&
           modmix::Start(song_, bytes_.data(), static_cast<uint32_t>(bytes_.size()),
                         static_cast<uint16_t>(RateHz()), settings.effect_option,
                         settings.song_end_mode);
  }

  void SetVolumes(const std::array<uint8_t, 4>& volumes) override {
    modmix::SetVolumes(song_, volumes[0], volumes[1], volumes[2], volumes[3]);
  }
  int Position() const override { return modmix::Position(song_); }
  int Row() const override { return song_.row; }

 protected:
  bool Mix(uint8_t* out, std::size_t count) override {
    while (count > 0) {
      const auto block = static_cast<uint16_t>(std::min<std::size_t>(count, UINT16_MAX));
      modmix::Mix(song_, out, block);
      out += block;
      count -= block;
    }
    return !modmix::Ended(song_);
  }

 private:
  std::vector<uint8_t> bytes_;  // read in place by the song
  modmix::Song song_;
};

}  // namespace

std::unique_ptr<ModuleRenderer> ModuleRenderer::LoadOwn(std::vector<uint8_t> module,
                                                        const ModuleSettings& settings) {
  auto renderer = std::make_unique<OwnRenderer>(std::move(module), settings);
  if (!renderer->Start(settings)) {
    return nullptr;
  }
  return renderer;
}
