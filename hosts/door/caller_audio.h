#pragma once

// The show's own sound for a caller whose terminal plays sound files sent to it: SyncTERM's
// audio commands, each an APC string
//
//   ESC _ SyncTERM:A;LoadBlob;S=<slot>;<base64 of a sound file> ESC \    decoded into a slot
//   ESC _ SyncTERM:A;Queue;C=<channel>;S=<slot> ESC \                    played after the last
//   ESC _ SyncTERM:A;Volume;C=<channel>;V=<volume>;T=<ms> ESC \          the channel's volume
//   ESC _ SyncTERM:A;Flush;C=<channel> ESC \                             what is queued, dropped
//
// and asked first whether it decodes the file's format (libsndfile's major and subtype):
//
//   ESC _ SyncTERM:Q;libsndfileFormat;<major>;<subtype> ESC \   answered CSI =
//   7;101;<major>;<subtype>;<0|1> n
//
// The sound is the kit's stream, 8-bit unsigned mono WAV at the show's rate, sent in blocks
// a little ahead of the show's clock, so the terminal plays it as the show goes: it starts
// with the music and has faded out when the music stops. The terminal plays queued
// blocks back to back; one that comes late leaves a gap, after which the stream is taken up
// again where the show is. From the caller's key the channel fades out over the wipe and
// the picture's fade-out; as the music stops the channel is emptied.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/door/door_sound.h"
#include "vpc/kit/audio_output.h"

namespace caller_audio {

constexpr int kSlot = 251;    // the terminal's sound slot the blocks pass through
constexpr int kChannel = 2;   // the first channel the commands may queue on
constexpr int kWavMajor = 1;  // libsndfile's SF_FORMAT_WAV >> 16
constexpr int kPcmU8 = 5;     // libsndfile's SF_FORMAT_PCM_U8
// The terminal's mixer runs at this rate; a block of a length it turns into a whole number
// of its frames leaves no seam.
constexpr uint32_t kTerminalRateHz = 44100;
constexpr int kDefaultVolumeDb = -12;  // a channel's volume as the terminal opens it

std::string Base64(std::string_view bytes);
std::string WavU8Mono(const uint8_t* samples, std::size_t count, uint32_t rate_hz);
// One audio command, framed.
std::string Command(std::string_view verb_and_arguments);
// The commands that play `count` samples after those queued.
std::string LoadAndQueue(const uint8_t* samples, std::size_t count, uint32_t rate_hz);
// The question whether the terminal decodes the blocks' format.
std::string FormatQuery();
// Takes the terminal's answer to FormatQuery out of `bytes` (any bytes, the caller's keys
// around it): true or false; nullopt, and `bytes` as they were, when there is none.
std::optional<bool> TakeFormatAnswer(std::string& bytes);
// Bytes of a line's speed the stream needs, with its framing, a second; a line that
// carries less cannot keep up with the show.
uint32_t BytesPerSecond(uint32_t rate_hz);
// Asks the terminal on the connection and waits for its answer, `wait_us` at most: whether
// it plays the blocks. What else the caller sent meanwhile is appended to `keys`.
bool AskFormat(int input_fd, int output_fd, uint64_t wait_us, std::string& keys);
// Samples in a block: a multiple of this many at `rate_hz` makes whole terminal frames.
std::size_t Grain(uint32_t rate_hz);

}  // namespace caller_audio

// Takes the kit's stream (AudioOutput, on the kit's thread) and hands it to the line
// (DoorSound, on the door's).
class CallerAudio final : public AudioOutput, public DoorSound {
 public:
  // How far ahead of the show the terminal gets the sound, and the blocks it comes in.
  static constexpr uint64_t kLeadUs = 600'000;
  static constexpr uint64_t kMinBlockUs = 100'000;
  static constexpr uint64_t kMaxBlockUs = 400'000;
  // Sent no later than this before the terminal would run out, picture or not.
  static constexpr uint64_t kUrgentUs = 200'000;
  // The fade: from the caller's key over the wipe and the picture's fade-out (which take
  // 2.1 s), so that the sound has all but gone when the music stops; a music that stops
  // otherwise fades in a quarter of a second.
  static constexpr uint32_t kWipeFadeMs = 2000;
  static constexpr uint32_t kFadeMs = 250;

  bool Open(uint32_t rate_hz) override;
  void Write(const uint8_t* samples, std::size_t count) override;
  void Close() override;
  uint64_t LeadUs() const override { return kLeadUs; }

  void Next(std::string& out, uint64_t now_us) override;
  void MessageEnded(uint64_t now_us) override;
  bool Urgent(uint64_t now_us) const override;
  void End(std::string& out) override;

  // What went to the terminal: blocks, their samples, their bytes.
  uint64_t BlocksSent() const { return blocks_sent_; }
  uint64_t SamplesSent() const { return samples_sent_; }

 private:
  // Where the terminal's playing stands, in samples from the stream's start.
  uint64_t PlayedSamples(uint64_t now_us) const;

  // Shared with the kit's thread.
  std::mutex mutex_;
  uint32_t rate_hz_ = 0;
  std::vector<uint8_t> incoming_;
  bool stopped_ = false;  // closed after samples came

  // The line's side.
  std::vector<uint8_t> pending_;
  bool started_ = false;
  bool wipe_ = false;         // the message has ended: the fade is due
  bool wipe_fading_ = false;  // fading while the music plays on
  bool fading_ = false;       // the music has stopped
  bool ended_ = false;
  uint64_t first_sent_us_ = 0;
  uint64_t fade_end_us_ = 0;
  uint64_t samples_sent_ = 0;  // including those skipped after a gap
  uint64_t blocks_sent_ = 0;
};
