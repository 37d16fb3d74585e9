/*
 * Turns the kit's 8-bit samples into terminal commands, and asks a terminal beforehand whether it
 * can play them. Open, Write and Close only leave a rate, samples and a stop flag under the mutex.
 * Next collects these, then decides in one pass whether to fade, skip, send a block or finish. No
 * word of what has been played comes back, so timing is reckoned from the clock since the first
 * block and the count of samples sent.
 */
#include "hosts/door/caller_audio.h"

#include <algorithm>
#include <chrono>
#include <numeric>

#include "hosts/door/door_system.h"

namespace caller_audio {
namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kFormatAnswerStart = "\x1b[=7;101;";

// Lowest byte first, whatever the host's own order: 44100 (0xAC44) in four bytes is 44 AC 00 00.
void PutLittleEndian(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// A decimal number at `at` in `text`, moved past; nullopt when there is none or it is long.
std::optional<uint32_t> Number(std::string_view text, std::size_t& at) {
  uint32_t value = 0;
  std::size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // Nine digits at most, 999999999, always fit in 32 bits, so the sum below cannot wrap.
    if (++digits > 9) {
      return std::nullopt;
    }
    value = value * 10 + static_cast<uint32_t>(text[at] - '0');
    ++at;
  }
  if (digits == 0) {
    return std::nullopt;
  }
  return value;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
  if (at < text.size() && text[at] == c) {
    ++at;
    return true;
  }
  return false;
}

}  // namespace

std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) {
      out += kBase64Digits[(v >> shift) & 0x3F];
    }
  }
  // One or two bytes are left: the missing ones count as zero and `=` fills the group to four
  // characters. A single byte 0x01 gives "AQ==".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                       (two ? static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 : 0);
    out += kBase64Digits[(v >> 18) & 0x3F];
    out += kBase64Digits[(v >> 12) & 0x3F];
    out += two ? kBase64Digits[(v >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

std::string WavU8Mono(const uint8_t* samples, std::size_t count, uint32_t rate_hz) {
  constexpr uint32_t kFormatBytes = 16;
  constexpr uint32_t kHeaderBytes = 44;
  const auto data_bytes = static_cast<uint32_t>(count);
  std::string wav;
  wav.reserve(kHeaderBytes + count);
  wav += "RIFF";
  // The RIFF size leaves out its own tag and size field, 8 bytes: 1000 samples give 36 + 1000 =
  // 1036.
  PutLittleEndian(wav, kHeaderBytes - 8 + data_bytes, 4);
  wav += "WAVEfmt ";
  PutLittleEndian(wav, kFormatBytes, 4);
  PutLittleEndian(wav, 1, 2);        // PCM
  PutLittleEndian(wav, 1, 2);        // mono
  PutLittleEndian(wav, rate_hz, 4);  // samples a second
  PutLittleEndian(wav, rate_hz, 4);  // bytes a second
  PutLittleEndian(wav, 1, 2);        // bytes a frame
  PutLittleEndian(wav, 8, 2);        // bits a sample
  wav += "data";
  PutLittleEndian(wav, data_bytes, 4);
  wav.append(reinterpret_cast<const char*>(samples), count);
  return wav;
}

std::string Command(std::string_view verb_and_arguments) {
  std::string out = "\x1b_SyncTERM:A;";
  out += verb_and_arguments;
  out += "\x1b\\";
  return out;
}

// Every block goes through the same slot, so the load must come directly before the queue command
// that names it.
std::string LoadAndQueue(const uint8_t* samples, std::size_t count, uint32_t rate_hz) {
  const std::string slot = std::to_string(kSlot);
  std::string out =
      Command("LoadBlob;S=" + slot + ";" + Base64(WavU8Mono(samples, count, rate_hz)));
  out += Command("Queue;C=" + std::to_string(kChannel) + ";S=" + slot);
  return out;
}

std::string FormatQuery() {
  return "\x1b_SyncTERM:Q;libsndfileFormat;" + std::to_string(kWavMajor) + ";" +
         std::to_string(kPcmU8) + "\x1b\\";
}

// An answer cut short by a read doesn't match and stays in place, so the caller can append more
// bytes and try again. From "x", the answer 1;5;1n and "q", it returns true and leaves "xq".
std::optional<bool> TakeFormatAnswer(std::string& bytes) {
  for (std::size_t start = bytes.find(kFormatAnswerStart); start != std::string::npos;
       start = bytes.find(kFormatAnswerStart, start + 1)) {
    std::size_t at = start + kFormatAnswerStart.size();
    const auto major = Number(bytes, at);
    if (!major || !Expect(bytes, at, ';')) {
      continue;
    }
    const auto subtype = Number(bytes, at);
    if (!subtype || !Expect(bytes, at, ';')) {
      continue;
    }
    const auto available = Number(bytes, at);
    if (!available || !Expect(bytes, at, 'n') || *major != static_cast<uint32_t>(kWavMajor) ||
        *subtype != static_cast<uint32_t>(kPcmU8) || *available > 1) {
      // Malformed, or about another format: left in `bytes`, and the search goes on behind this
      // start.
      continue;
    }
    bytes.erase(start, at - start);
    return *available == 1;
  }
  return std::nullopt;
}

// At 22050 Hz: 7350 * 4 = 29400 for the Base64, plus 735 for the rest, 30135 bytes a second.
uint32_t BytesPerSecond(uint32_t rate_hz) {
  // Base64 makes four bytes of three; each block's header and commands add a few more.
  return rate_hz / 3 * 4 + rate_hz / 30;
}

bool AskFormat(int input_fd, int output_fd, uint64_t wait_us, std::string& keys) {
  const auto now_us = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  };
  // One deadline covers sending the question and waiting for the answer; bytes that arrive don't
  // extend it.
  const uint64_t deadline_us = now_us() + wait_us;
  const std::string query = FormatQuery();
  std::string_view query_left = query;
  std::string got;
  std::optional<bool> answer;
  while (!answer) {
    const uint64_t now = now_us();
    if (now >= deadline_us) {
      break;
    }
    // Rounded up to whole milliseconds: with 300 us left a wait of 0 would make this loop spin.
    // Writability is asked for only while part of the query is unsent.
    const door_system::Readiness ready =
        door_system::Wait(input_fd, output_fd, !query_left.empty(),
                          static_cast<int>((deadline_us - now + 999) / 1000));
    if (!query_left.empty() && ready.output) {
      std::size_t n = 0;
      if (door_system::Write(output_fd, query_left.data(), query_left.size(), n) ==
          door_system::Result::kClosed) {
        break;
      }
      query_left.remove_prefix(n);
    }
    if (ready.input || ready.hung_up) {
      char buffer[512];
      std::size_t n = 0;
      const door_system::Result result = door_system::Read(input_fd, buffer, sizeof buffer, n);
      if (result == door_system::Result::kClosed) {
        break;  // the caller has gone: the show's line finds that out for itself
      }
      if (n > 0) {
        got.append(buffer, n);
        // The search runs over everything received so far, so an answer split between reads is
        // found.
        answer = TakeFormatAnswer(got);
      }
    }
  }
  // Reached on every way out, timeout and hang-up included, so keys typed meanwhile aren't lost.
  // No answer counts as no.
  keys += got;
  return answer.value_or(false);
}

// 8000 Hz and 44100 share 100, so the grain is 80 samples, exactly 441 terminal frames; 22050 Hz
// gives 1. Rate 0 gives 1 so that the result can be divided by.
std::size_t Grain(uint32_t rate_hz) {
  return rate_hz == 0 ? 1 : rate_hz / std::gcd(rate_hz, kTerminalRateHz);
}

}  // namespace caller_audio

bool CallerAudio::Open(uint32_t rate_hz) {
  const std::lock_guard lock(mutex_);
  rate_hz_ = rate_hz;
  return true;
}

void CallerAudio::Write(const uint8_t* samples, std::size_t count) {
  const std::lock_guard lock(mutex_);
  incoming_.insert(incoming_.end(), samples, samples + count);
}

void CallerAudio::Close() {
  const std::lock_guard lock(mutex_);
  // The kit tries the output once before the show: nothing came, nothing stops.
  if (!incoming_.empty() || started_) {
    stopped_ = true;
  }
}

// An estimate: playing is taken to begin when the first block is handed out. Half a second later
// at 22050 Hz it is 11025.
uint64_t CallerAudio::PlayedSamples(uint64_t now_us) const {
  if (!started_ || now_us <= first_sent_us_) {
    return 0;
  }
  return (now_us - first_sent_us_) * rate_hz_ / 1'000'000;
}

// True at 22050 Hz when fewer than 4410 samples are left to play. Only samples that Next has
// already moved to `pending_` count as something to send.
bool CallerAudio::Urgent(uint64_t now_us) const {
  if (!started_ || fading_ || pending_.empty()) {
    return false;
  }
  const uint64_t played = PlayedSamples(now_us);
  const uint64_t left = samples_sent_ > played ? samples_sent_ - played : 0;
  return left * 1'000'000 < kUrgentUs * rate_hz_;
}

// Call it repeatedly: each call appends at most one block, and fades end only when a later call
// sees their time has come. The order of the checks matters, as an ending stream must not send
// further sound.
void CallerAudio::Next(std::string& out, uint64_t now_us) {
  uint32_t rate_hz = 0;
  bool stopped = false;
  {
    // The lock is held just for the handover, so encoding a block doesn't hold up the kit's Write.
    const std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), incoming_.begin(), incoming_.end());
    incoming_.clear();
    rate_hz = rate_hz_;
    stopped = stopped_;
  }
  if (ended_ || rate_hz == 0) {
    return;
  }
  if (fading_) {
    if (now_us >= fade_end_us_) {
      End(out);
    }
    return;
  }
  if (stopped && wipe_fading_) {
    End(out);  // it has faded with the wipe
    return;
  }
  if (stopped) {
    // Unsent sound is dropped; what the terminal already holds plays on under the short fade.
    pending_.clear();
    if (started_) {
      out += caller_audio::Command("Volume;C=" + std::to_string(caller_audio::kChannel) +
                                   ";V=0;T=" + std::to_string(kFadeMs));
      fading_ = true;
      fade_end_us_ = now_us + kFadeMs * 1000ull;
    } else {
      ended_ = true;
    }
    return;
  }
  // Sent once. Blocks keep following below, since the music plays on while the volume falls.
  if (wipe_ && started_ && !wipe_fading_) {
    out += caller_audio::Command("Volume;C=" + std::to_string(caller_audio::kChannel) +
                                 ";V=0;T=" + std::to_string(kWipeFadeMs));
    wipe_fading_ = true;
  }
  // After a gap the terminal plays on from where it ran dry: the samples whose time has
  // passed are left out, so that what it plays next is the show's now again.
  const uint64_t played = PlayedSamples(now_us);
  // With 30000 played, 28000 sent and 5000 pending, 2000 are dropped and the count becomes 30000.
  // If too few are pending, later calls drop the rest.
  if (started_ && played > samples_sent_) {
    const auto late =
        static_cast<std::size_t>(std::min<uint64_t>(played - samples_sent_, pending_.size()));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(late));
    samples_sent_ += late;
  }
  const std::size_t grain = caller_audio::Grain(rate_hz);
  // Both limits are rounded down to whole grains: at 8000 Hz, 800 and 3200 samples.
  const auto min_block =
      static_cast<std::size_t>(kMinBlockUs * rate_hz / 1'000'000 / grain * grain);
  const auto max_block =
      static_cast<std::size_t>(kMaxBlockUs * rate_hz / 1'000'000 / grain * grain);
  const std::size_t whole = pending_.size() / grain * grain;
  // The first block may be shorter than the minimum, so the sound starts without delay; later ones
  // wait to fill up. Samples short of a grain stay pending.
  if (whole == 0 || (whole < min_block && started_)) {
    return;
  }
  const std::size_t block = std::min(whole, max_block);
  out += caller_audio::LoadAndQueue(pending_.data(), block, rate_hz);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(block));
  if (!started_) {
    started_ = true;
    first_sent_us_ = now_us;
  }
  samples_sent_ += block;
  ++blocks_sent_;
}

// Only notes the wipe; the next call of Next that finds sound started sends the fade.
void CallerAudio::MessageEnded(uint64_t /*now_us*/) {
  wipe_ = true;
}

// Can be called again without effect, and sends nothing if no block ever went out.
void CallerAudio::End(std::string& out) {
  if (ended_) {
    return;
  }
  ended_ = true;
  if (!started_) {
    return;
  }
  const std::string channel = std::to_string(caller_audio::kChannel);
  // Flush comes before the volume is restored, or queued sound would be heard again at full level
  // after the fade.
  out += caller_audio::Command("Flush;C=" + channel);
  out += caller_audio::Command("Volume;C=" + channel +
                               ";V=" + std::to_string(caller_audio::kDefaultVolumeDb) + "dB");
}
