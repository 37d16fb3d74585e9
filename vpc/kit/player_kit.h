#pragma once

// The module-player kit: plays a four-channel tracker module in the background on one of
// its numbered output devices while the program runs on. See pc/pc.h for the four
// calls the program makes.
//
// Devices: 0 the PC speaker (pulse-width modulated at the sample rate, heard through the
// host's audio output when there is one), 7 a Sound Blaster (8-bit unsigned mono samples at
// the rate; present only when the host's audio output opens), 15 the silent output. The
// speaker and the silent output are always present, the printer-port converters never. An
// absent device is replaced by the next present one, wrapping from 15 to 0.
//
// Playback runs on the kit's own thread, the kit's timer interrupt: it shares nothing with
// the program, and nothing of the program waits for it. It paces itself by the machine's
// clock, rendering rate x elapsed time samples as the clock moves (a little ahead for the
// host's audio output, which must never run dry). On a virtual clock it follows virtual
// time, and Stop first brings the stream up to the clock's now, so a capture holds exactly
// rate x duration samples, the same on every run.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "pc/short_string.h"
#include "vpc/parts/machine_calls.h"

class AudioOutput;
class Clock;
class DosFiles;
class DosMemory;
class ModuleRenderer;
namespace rt {
struct PlayRequest;
}

// A playback's stream kept in memory: the bytes the device played, at the rate it played
// them.
struct SoundCapture {
  uint32_t rate_hz = 0;
  std::vector<uint8_t> samples;
};

class PlayerKit final : public KitCalls {
 public:
  static constexpr int kDevices = 16;  // the numbers of vpc/kit/output_devices.h

  PlayerKit(DosFiles& files, DosMemory& memory, Clock& clock);
  PlayerKit(const PlayerKit&) = delete;
  PlayerKit& operator=(const PlayerKit&) = delete;
  ~PlayerKit();  // stops playback

  void Init() override;
  void SetVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4) override;
  void Play(uint16_t& status,
            uint16_t device,
            uint16_t rate_hz,
            uint8_t effect_option,
            uint8_t song_end_mode,
            const ShortString& file_name) override;
  void Stop() override;

  // The host's sound output, not owned; nullptr (the default) for none. Set it before Init,
  // which finds the Sound Blaster present only when this output opens. The kit opens it at
  // the playback's rate in Play and closes it in Stop.
  void SetAudioOutput(AudioOutput* output) { audio_ = output; }
  // A machine without a PC speaker (a door on a server: nobody there to hear one). Set it
  // before Init; the speaker then gives way like any absent device.
  void SetSpeakerPresent(bool present) { speaker_present_ = present; }
  // Plays on the project's own replayer whatever the build has (a door: it starts one
  // process a caller, and the own replayer loads in a fraction of libopenmpt's time).
  void SetOwnReplayer(bool own) { own_replayer_ = own; }
  // Records each playback's stream, the bytes the device plays (8-bit unsigned mono at the
  // rate; none for the silent output), into a WAV file at `path`: created anew by Play,
  // complete once Stop returns. An empty path (the default) records nothing. The program
  // takes no arguments, so hosts read the path from the environment (BBSAD_CAPTURE_WAV).
  void SetCapture(std::filesystem::path path) { capture_path_ = std::move(path); }
  // Records each playback's stream into `capture` as well (not owned; nullptr, the default,
  // for none): emptied by Play, complete once Stop returns.
  void SetCapture(SoundCapture* capture) { memory_capture_ = capture; }

  // True from a successful Play to Stop, also after the song has ended by itself.
  bool Playing() const { return playing_; }
  // The device playing, after substitution of an absent one.
  uint16_t Device() const { return device_; }
  bool DevicePresent(uint16_t device) const { return device < kDevices && present_[device]; }
  // What the last successful Play was asked for, as the replayer takes it.
  uint8_t EffectOption() const { return effect_option_; }
  uint8_t SongEndMode() const { return song_end_mode_; }
  const std::array<uint8_t, 4>& Volumes() const { return volumes_; }

 private:
  struct Playback;
  struct Steps;
  // The playback of a module that the steps have read and loaded, on `play.device`.
  void Begin(std::unique_ptr<ModuleRenderer> renderer, const rt::PlayRequest& play);
  // Whether a playback on `device` could reach anyone: the host's sound output (when Init
  // found it opens) or a capture.
  bool MayBeHeard(uint16_t device) const;

  DosFiles& files_;
  DosMemory& memory_;
  Clock& clock_;
  AudioOutput* audio_ = nullptr;
  std::filesystem::path capture_path_;
  bool speaker_present_ = true;
  bool own_replayer_ = false;
  bool initialised_ = false;
  bool host_sounds_ = false;  // the host's output opened when Init tried it
  SoundCapture* memory_capture_ = nullptr;
  bool playing_ = false;
  uint16_t device_ = 0;
  uint8_t effect_option_ = 0;
  uint8_t song_end_mode_ = 0;
  uint32_t module_bytes_ = 0;  // taken from DOS memory while playing
  std::array<bool, kDevices> present_{};
  std::array<uint8_t, 4> volumes_{};
  std::unique_ptr<Playback> playback_;
};
