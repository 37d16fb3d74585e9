#include "hosts/door/caller_music.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "hosts/door/caller_audio.h"
#include "vpc/kit/player_kit.h"

namespace caller_music {
namespace {

constexpr int kMinTempo = 32;
constexpr int kMaxTempo = 255;
constexpr int kMaxLength = 64;
constexpr int kNotes = 72;  // N0-N71; others are silence
constexpr std::string_view kStringStart = "MBML";

struct Length {
  int tempo = 0;
  int length = 0;
  bool dotted = false;
  uint32_t ms = 0;
};

constexpr uint32_t kLongestMs = 360000 / kMinTempo;  // a dotted whole note at the slowest
constexpr uint32_t kShortestMs = 240000 / kMaxTempo / kMaxLength;

// For every length in whole milliseconds, a tempo and note length that says it exactly, if
// any does (the fewest characters first).
const std::vector<Length>& ExactLengths() {
  static const std::vector<Length> table = [] {
    std::vector<Length> lengths(kLongestMs + 1);
    for (int length = kMaxLength; length >= 1; --length) {
      for (int tempo = kMaxTempo; tempo >= kMinTempo; --tempo) {
        for (bool dotted : {true, false}) {
          const uint32_t ms = LengthMs(tempo, length, dotted);
          lengths[ms] = {tempo, length, dotted, ms};
        }
      }
    }
    return lengths;
  }();
  return table;
}

// The strings as they are written: the string being filled, the tempo and note length the
// terminal holds, and the rounding owed.
class Writer {
 public:
  Writer(int tempo, int32_t& error_ms) : tempo_(tempo), base_tempo_(tempo), error_ms_(error_ms) {}

  void Rest(uint32_t ms) { Put(-1, ms); }
  void Note(int pitch, uint32_t ms) {
    while (pitch >= kNotes) {
      pitch -= 12;
    }
    while (pitch < 0) {
      pitch += 12;
    }
    Put(pitch, ms);
  }
  std::vector<std::string> Take() {
    if (!current_.empty()) {
      strings_.push_back(current_);
    }
    current_.clear();
    return std::move(strings_);
  }

 private:
  // The length that says `ms`, or the longest below it: at the tempo the terminal holds if
  // it can, else at another.
  Length Choose(uint32_t ms) const {
    for (int length = 1; length <= kMaxLength; ++length) {
      for (bool dotted : {false, true}) {
        if (LengthMs(tempo_, length, dotted) == ms) {
          return {tempo_, length, dotted, ms};
        }
      }
    }
    const std::vector<Length>& exact = ExactLengths();
    for (uint32_t below = ms; below >= kShortestMs; --below) {
      if (exact[below].ms != 0) {
        return exact[below];
      }
    }
    return {};
  }

  // One note or rest of `ms` (with what is owed), as one or more tokens: the note, then
  // rests for what one length cannot say.
  void Put(int pitch, uint32_t ms) {
    int64_t wanted = static_cast<int64_t>(ms) + error_ms_;
    bool first = true;
    while (wanted >= static_cast<int64_t>(kShortestMs)) {
      const Length length = Choose(static_cast<uint32_t>(std::min<int64_t>(wanted, kLongestMs)));
      if (length.ms == 0) {
        break;
      }
      std::string token;
      if (length.tempo != tempo_) {
        token += 'T';
        token += std::to_string(length.tempo);
      }
      int length_after = length_;
      if (pitch >= 0 && first) {
        if (length.length != length_) {
          token += 'L';
          token += std::to_string(length.length);
          length_after = length.length;
        }
        token += 'N';
        token += std::to_string(pitch);
      } else {
        token += 'P';
        token += std::to_string(length.length);
      }
      if (length.dotted) {
        token += '.';
      }
      Append(token, length.tempo, length_after);
      wanted -= length.ms;
      first = false;
    }
    error_ms_ = static_cast<int32_t>(wanted);
  }

  void Append(const std::string& token, int tempo_after, int length_after) {
    if (!current_.empty() && current_.size() + token.size() > kMaxStringChars) {
      strings_.push_back(current_);
      current_.clear();
    }
    if (current_.empty()) {
      // Each string says the terminal's state afresh: it may have played other music since.
      current_ =
          std::string(kStringStart) + "T" + std::to_string(tempo_) + "L" + std::to_string(length_);
      if (current_.size() + token.size() > kMaxStringChars) {
        return;
      }
    }
    current_ += token;
    tempo_ = tempo_after;
    length_ = length_after;
  }

  int tempo_;
  [[maybe_unused]] int base_tempo_;
  int32_t& error_ms_;
  int length_ = 16;
  std::string current_;
  std::vector<std::string> strings_;
};

// The voice's notes over every pass of the song, by their start on the show's clock.
struct Timeline {
  const Voice& voice;

  uint64_t Start(uint64_t pass, std::size_t i) const {
    return pass * voice.song_ms + voice.notes[i].start_ms;
  }
  // The first note starting at `ms` or after: its pass and index.
  std::pair<uint64_t, std::size_t> At(uint64_t ms) const {
    uint64_t pass = ms / voice.song_ms;
    const uint64_t within = ms % voice.song_ms;
    auto it = std::lower_bound(voice.notes.begin(), voice.notes.end(), within,
                               [](const VoiceNote& n, uint64_t t) { return n.start_ms < t; });
    if (it == voice.notes.end()) {
      return {pass + 1, 0};
    }
    return {pass, static_cast<std::size_t>(it - voice.notes.begin())};
  }
  std::pair<uint64_t, std::size_t> After(std::pair<uint64_t, std::size_t> note) const {
    return note.second + 1 < voice.notes.size() ? std::pair{note.first, note.second + 1}
                                                : std::pair{note.first + 1, std::size_t{0}};
  }
};

}  // namespace

uint32_t LengthMs(int tempo, int length, bool dotted) {
  tempo = std::clamp(tempo, kMinTempo, kMaxTempo);
  length = std::clamp(length, 1, kMaxLength);
  return static_cast<uint32_t>((dotted ? 360000 : 240000) / tempo / length);
}

NoteLength NearestLength(int tempo, uint32_t ms) {
  NoteLength best{.length = 1, .dotted = true, .ms = LengthMs(tempo, 1, true)};
  uint32_t best_miss = UINT32_MAX;
  for (int length = 1; length <= kMaxLength; ++length) {
    for (bool dotted : {true, false}) {
      const uint32_t got = LengthMs(tempo, length, dotted);
      const uint32_t miss = got > ms ? got - ms : ms - got;
      if (miss < best_miss || (miss == best_miss && got > best.ms)) {
        best = {.length = length, .dotted = dotted, .ms = got};
        best_miss = miss;
      }
    }
  }
  return best;
}

int TempoForRow(uint32_t row_ms) {
  if (row_ms == 0) {
    return 120;
  }
  return std::clamp(static_cast<int>((15000 + row_ms / 2) / row_ms), kMinTempo, kMaxTempo);
}

std::vector<std::string> Strings(const Voice& voice,
                                 int tempo,
                                 uint64_t from_ms,
                                 uint64_t to_ms,
                                 int32_t& error_ms) {
  Writer writer(tempo, error_ms);
  if (voice.notes.empty() || voice.song_ms == 0 || to_ms <= from_ms) {
    return {};
  }
  const Timeline timeline{voice};
  uint64_t cursor = from_ms;
  for (auto note = timeline.At(from_ms); timeline.Start(note.first, note.second) < to_ms;
       note = timeline.After(note)) {
    const uint64_t start = timeline.Start(note.first, note.second);
    const auto next = timeline.After(note);
    const uint64_t end = std::min(timeline.Start(next.first, next.second), to_ms);
    if (start > cursor) {
      writer.Rest(static_cast<uint32_t>(start - cursor));
    }
    const VoiceNote& n = voice.notes[note.second];
    const uint64_t sounds = std::min<uint64_t>(n.length_ms, end - start);
    writer.Note(n.pitch, static_cast<uint32_t>(sounds));
    if (end > start + sounds) {
      writer.Rest(static_cast<uint32_t>(end - start - sounds));
    }
    cursor = end;
  }
  if (cursor < to_ms) {
    writer.Rest(static_cast<uint32_t>(to_ms - cursor));
  }
  return writer.Take();
}

std::string Framed(const std::string& string, bool cterm) {
  // A CTerm terminal ends the string at SO and draws an SI that follows as a glyph, over the
  // picture; only a terminal that may take SO for a shift needs the SI.
  return cterm ? "\x1b[|" + string + "\x0e" : "\x1b[" + string + "\x0e\x0f";
}

}  // namespace caller_music

void CallerMusic::Next(std::string& out, uint64_t now_us) {
  if (state_ == State::kDone) {
    return;
  }
  const bool playing = kit_.Playing();
  if (state_ == State::kWaiting) {
    if (!playing) {
      return;
    }
    std::ifstream file(module_file_, std::ios::binary);
    const std::vector<uint8_t> module{std::istreambuf_iterator<char>(file), {}};
    voice_ = LeadVoice(module);
    if (!voice_ || voice_->notes.empty() || voice_->song_ms == 0) {
      state_ = State::kDone;
      return;
    }
    tempo_ = caller_music::TempoForRow(voice_->row_ms);
    start_us_ = now_us;
    state_ = State::kPlaying;
  }
  if (!playing) {
    End(out);
    return;
  }
  const uint64_t elapsed_ms = (now_us - start_us_) / 1000;
  if (sent_until_ms_ < elapsed_ms) {
    // The terminal ran out: it takes the tune up where the show is.
    sent_until_ms_ = elapsed_ms;
    error_ms_ = 0;
  }
  if (sent_until_ms_ * 1000 > elapsed_ms * 1000 + kLeadUs) {
    return;
  }
  // Pieces end where a note starts, so that no note is cut by the piece's end.
  const uint64_t wanted = sent_until_ms_ + kPieceMs;
  const uint64_t pass = wanted / voice_->song_ms;
  const uint64_t within = wanted % voice_->song_ms;
  auto it = std::lower_bound(voice_->notes.begin(), voice_->notes.end(), within,
                             [](const VoiceNote& n, uint64_t t) { return n.start_ms < t; });
  const uint64_t to_ms = it == voice_->notes.end()
                             ? (pass + 1) * voice_->song_ms + voice_->notes.front().start_ms
                             : pass * voice_->song_ms + it->start_ms;
  for (const std::string& string :
       caller_music::Strings(*voice_, tempo_, sent_until_ms_, to_ms, error_ms_)) {
    out += caller_music::Framed(string, cterm_);
    ++strings_sent_;
  }
  sent_until_ms_ = to_ms;
}

bool CallerMusic::Urgent(uint64_t now_us) const {
  if (state_ != State::kPlaying) {
    return false;
  }
  const uint64_t elapsed_ms = (now_us - start_us_) / 1000;
  return sent_until_ms_ * 1000 < elapsed_ms * 1000 + kUrgentUs;
}

void CallerMusic::End(std::string& out) {
  if (state_ == State::kPlaying && flush_) {
    out += caller_audio::Command("Flush;C=0");  // the notes still queued
  }
  state_ = State::kDone;
}
