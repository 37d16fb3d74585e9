// The module-player kit. On the PC it takes over the timer interrupt and, on every tick,
// mixes the next sample of the module's four channels and hands it to the output device:
// a pulse width for the speaker, a byte for the Sound Blaster's converter. Here the kit's
// own thread stands for that interrupt; the program only starts and stops it.

#include "vpc/kit/player_kit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "os/thread_signals.h"
#include "pc/pc.h"
#include "runtime/player_steps.h"
#include "vpc/kit/audio_output.h"
#include "vpc/kit/module_patch.h"
#include "vpc/kit/module_renderer.h"
#include "vpc/kit/output_devices.h"
#include "vpc/kit/wav_writer.h"
#include "vpc/parts/clock.h"
#include "vpc/parts/dos_files.h"
#include "vpc/parts/dos_memory.h"
#include "vpc/parts/module_load.h"

namespace {
// How often the thread tops the stream up: the host's audio output, which says how far ahead
// of the clock it wants its samples, must never run dry between two top-ups.
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr std::size_t kRenderBlock = 512;
// The audio output is tried at this rate when the kit looks for the Sound Blaster.
constexpr uint32_t kProbeRateHz = 11000;

uint32_t PackVolumes(const std::array<uint8_t, 4>& v) {
  return static_cast<uint32_t>(v[0]) | (static_cast<uint32_t>(v[1]) << 8) |
         (static_cast<uint32_t>(v[2]) << 16) | (static_cast<uint32_t>(v[3]) << 24);
}

std::array<uint8_t, 4> UnpackVolumes(uint32_t packed) {
  return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
          static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24)};
}
}  // namespace

// One playback, from Play to Stop. While the thread runs, only the thread touches the
// renderer, the outputs and the counts; Stop joins it before it touches them itself.
struct PlayerKit::Playback {
  Playback(Clock& playback_clock, std::unique_ptr<ModuleRenderer> module_renderer)
      : clock(playback_clock), renderer(std::move(module_renderer)) {}

  // Brings the stream up to `now_us`: the capture gets exactly the samples due by then,
  // the audio output (when open) everything rendered, `lead_us` ahead.
  void RenderUntil(uint64_t now_us, uint64_t lead_us) {
    if (volumes_changed.exchange(false, std::memory_order_acq_rel)) {
      renderer->SetVolumes(UnpackVolumes(volumes.load(std::memory_order_acquire)));
    }
    const uint64_t elapsed_us = now_us > start_us ? now_us - start_us : 0;
    const uint64_t due = elapsed_us * renderer->RateHz() / 1'000'000;
    const uint64_t lead = lead_us * renderer->RateHz() / 1'000'000;
    const uint64_t wanted = due + lead;
    // After a stall (the process stopped, a slow machine) the samples already past are
    // rendered for the capture only: the host hears the song from where it should be now,
    // not everything it missed.
    const uint64_t audible_from = due > lead ? due - lead : 0;
    while (rendered < wanted) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<uint64_t>(wanted - rendered, kRenderBlock));
      const std::size_t at = ahead.size();
      ahead.resize(at + count);
      renderer->Render(ahead.data() + at, count);
      if (audio != nullptr && rendered + count > audible_from) {
        const std::size_t late = rendered < audible_from ? audible_from - rendered : 0;
        audio->Write(ahead.data() + at + late, count - late);
      }
      rendered += count;
      CaptureUpTo(std::min(due, rendered));
    }
    CaptureUpTo(due);
  }

  // Hands the capture the samples up to `sample`, all rendered by now.
  void CaptureUpTo(uint64_t sample) {
    if (sample <= captured) {
      return;
    }
    const auto owed = static_cast<std::ptrdiff_t>(sample - captured);
    capture.Write(ahead.data(), static_cast<std::size_t>(owed));
    if (memory_capture != nullptr) {
      memory_capture->samples.insert(memory_capture->samples.end(), ahead.begin(),
                                     ahead.begin() + owed);
    }
    ahead.erase(ahead.begin(), ahead.begin() + owed);
    captured = sample;
  }

  void Run() {
    std::unique_lock lock(mutex);
    while (!stop_requested) {
      lock.unlock();
      RenderUntil(clock.NowUs(), audio != nullptr ? audio->LeadUs() : 0);
      lock.lock();
      wake.wait_for(lock, kTick, [this] { return stop_requested; });
    }
  }

  Clock& clock;
  std::unique_ptr<ModuleRenderer> renderer;  // nullptr for the silent output
  AudioOutput* audio = nullptr;              // open while set
  WavWriter capture;
  SoundCapture* memory_capture = nullptr;  // also captured into, when set
  uint64_t start_us = 0;
  uint64_t rendered = 0;       // samples made since the start
  uint64_t captured = 0;       // of which the capture has had these
  std::vector<uint8_t> ahead;  // made, not yet due: rendered - captured samples

  std::atomic<uint32_t> volumes{0};
  std::atomic<bool> volumes_changed{false};

  std::mutex mutex;
  std::condition_variable wake;
  bool stop_requested = false;
  std::thread thread;
};

static_assert(PlayerKit::kDevices == kOutputDevices.size());

PlayerKit::PlayerKit(DosFiles& files, DosMemory& memory, Clock& clock)
    : files_(files), memory_(memory), clock_(clock) {}

PlayerKit::~PlayerKit() {
  Stop();
}

void PlayerKit::Init() {
  const bool host_sounds = audio_ != nullptr && !playing_ && audio_->Open(kProbeRateHz);
  if (host_sounds) {
    audio_->Close();
  }
  host_sounds_ = host_sounds;
  initialised_ = true;
  for (int number = 0; number < kDevices; ++number) {
    const DevicePresence presence = kOutputDevices[number].presence;
    present_[number] = presence == DevicePresence::kAlways ||
                       (presence == DevicePresence::kWithHostSound && host_sounds);
  }
  present_[Player::kDevicePcSpeaker] = present_[Player::kDevicePcSpeaker] && speaker_present_;
}

void PlayerKit::SetVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4) {
  volumes_ = {channel1, channel2, channel3, channel4};
  if (playback_ != nullptr) {
    playback_->volumes.store(PackVolumes(volumes_), std::memory_order_release);
    playback_->volumes_changed.store(true, std::memory_order_release);
  }
}

// The play steps on the virtual PC: the module comes into the kit's memory through the
// machine's DOS files, and plays on a thread of the kit's own.
struct PlayerKit::Steps : ModuleLoad {
  explicit Steps(PlayerKit& player_kit)
      : ModuleLoad(player_kit.files_, player_kit.memory_), kit(player_kit) {}

  bool Playing() const { return kit.playing_; }
  const bool* Present() const { return kit.present_.data(); }
  bool Start(const rt::PlayRequest& play) {
    if (!HoldsWholeModule(module)) {
      return false;
    }
    std::unique_ptr<ModuleRenderer> renderer = ModuleRenderer::Load(
        std::move(module), {.device = play.device,
                            .rate_hz = play.rate_hz,
                            .effect_option = play.effect_option,
                            .song_end_mode = play.song_end_mode,
                            // Nobody hears a stream that goes
                            // nowhere: the project's replayer checks
                            // the module, and libopenmpt stays unloaded.
                            .own_replayer = kit.own_replayer_ || !kit.MayBeHeard(play.device)});
    if (renderer == nullptr) {
      return false;
    }
    kit.Begin(std::move(renderer), play);
    return true;
  }

  PlayerKit& kit;
};

void PlayerKit::Play(uint16_t& status,
                     uint16_t device,
                     uint16_t rate_hz,
                     uint8_t effect_option,
                     uint8_t song_end_mode,
                     const ShortString& file_name) {
  Steps steps(*this);
  status = rt::PlayModule(steps, device, rate_hz, effect_option, song_end_mode, file_name);
}

bool PlayerKit::MayBeHeard(uint16_t device) const {
  return OutputDeviceOf(device).sound != DeviceSound::kNone &&
         ((audio_ != nullptr && (host_sounds_ || !initialised_)) || !capture_path_.empty() ||
          memory_capture_ != nullptr);
}

void PlayerKit::Begin(std::unique_ptr<ModuleRenderer> renderer, const rt::PlayRequest& play) {
  const bool sounds = OutputDeviceOf(play.device).sound != DeviceSound::kNone;
  renderer->SetVolumes(volumes_);
  const uint32_t stream_rate_hz = renderer->RateHz();

  playback_ = std::make_unique<Playback>(clock_, nullptr);
  playback_->volumes.store(PackVolumes(volumes_), std::memory_order_relaxed);
  if (!capture_path_.empty()) {
    playback_->capture.Open(capture_path_, stream_rate_hz);
  }
  if (memory_capture_ != nullptr) {
    *memory_capture_ = SoundCapture{.rate_hz = stream_rate_hz, .samples = {}};
    playback_->memory_capture = memory_capture_;
  }
  if (sounds && audio_ != nullptr && audio_->Open(stream_rate_hz)) {
    playback_->audio = audio_;
  }
  // A stream that goes neither to the host's sound nor to a capture is heard by nobody: on a
  // server, with no sound output, the kit mixes nothing and runs no thread for it.
  const bool heard = sounds && (playback_->audio != nullptr || !capture_path_.empty() ||
                                memory_capture_ != nullptr);
  if (heard) {
    playback_->renderer = std::move(renderer);
  }
  playback_->start_us = clock_.NowUs();
  if (heard) {
    // The thread stands for a timer interrupt: the host's signals are not its business.
    const NewThreadsTakeNoSignals interrupt;
    playback_->thread = std::thread([playback = playback_.get()] { playback->Run(); });
  }

  device_ = play.device;
  effect_option_ = play.effect_option;
  song_end_mode_ = play.song_end_mode;
  module_bytes_ = play.module_bytes;
  playing_ = true;
}

void PlayerKit::Stop() {
  if (!playing_) {
    return;
  }
  if (playback_->thread.joinable()) {
    {
      std::lock_guard lock(playback_->mutex);
      playback_->stop_requested = true;
    }
    playback_->wake.notify_one();
    playback_->thread.join();
  }
  if (playback_->renderer != nullptr) {
    // The output stops now; nothing more goes to the host.
    if (playback_->audio != nullptr) {
      playback_->audio->Close();
      playback_->audio = nullptr;
    }
    playback_->RenderUntil(clock_.NowUs(), 0);
  }
  playback_->capture.Close();
  playback_.reset();
  memory_.Give(module_bytes_);
  module_bytes_ = 0;
  playing_ = false;
}
