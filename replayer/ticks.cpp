// The song's clock: a tick lasts 2.5 / tempo seconds and a row `speed` ticks; each tick works
// out what every channel sounds, and the song moves on by rows, jumps, loops and delays to
// its end. Also the module's parsing at the start.

#include "formats/module_format.h"
#include "replayer/mod_mixer.h"
#include "replayer/replayer_parts.h"

namespace modmix {
namespace {

bool Visited(const Song& song) {
  const uint32_t bit = song.position * module_format::kRows + song.row;
  return (song.visited[bit >> 3] >> (bit & 7)) & 1;
}

void SetVisited(Song& song, uint8_t row, bool visited) {
  const uint32_t bit = song.position * module_format::kRows + row;
  const uint8_t mask = static_cast<uint8_t>(1 << (bit & 7));
  song.visited[bit >> 3] = static_cast<uint8_t>(visited ? song.visited[bit >> 3] | mask
                                                        : song.visited[bit >> 3] & ~mask);
}

}  // namespace

// Works out one tick of the song and what each channel sounds during it.
void ProcessTick(Song& song) {
  // A new tempo takes effect from the next tick.
  song.tick_samples_left =
      static_cast<uint16_t>(static_cast<uint32_t>(song.rate_hz) * 5 / (song.tempo * 2u));
  if (song.tick == 0 && song.repeating == 0) {
    SetVisited(song, song.row, true);
    song.next_position = static_cast<uint8_t>(song.position + 1);
    const uint8_t* row =
        song.module + module_format::CellOffset(song.order[song.position], song.row, 0);
    for (int c = 0; c < module_format::kChannels; ++c) {
      PlayCell(song, song.channels[c], row + c * module_format::kCellBytes);
    }
  } else if (song.tick == 0) {
    // A row played again by a pattern delay starts as the row did, without its note.
    for (Channel& ch : song.channels) {
      ResetOutput(ch);
    }
  } else {
    for (Channel& ch : song.channels) {
      TickEffects(song, ch);
    }
  }
  for (Channel& ch : song.channels) {
    const uint16_t quarter_period = static_cast<uint16_t>(ch.output_period + ch.vibrato_delta);
    if (quarter_period != ch.step_period) {
      ch.step_period = quarter_period;
      SetStep(ch, quarter_period, song.rate_hz);
    }
    int volume = ch.output_volume * 4 + ch.tremolo_delta;
    volume = volume < 0                               ? 0
             : volume > module_format::kMaxVolume * 4 ? module_format::kMaxVolume * 4
                                                      : volume;
    ch.quarter_volume = static_cast<uint16_t>(volume);
    const int32_t target = static_cast<int32_t>(ch.quarter_volume * ch.volume_scale);
    // The kit's replayer glides through a tremolo's levels and to a new instrument's volume
    // over the tick, as long as the voice neither starts nor falls silent; every other
    // change is a step.
    const bool trembling = EffectOf(ch) == module_format::Effect::kTremolo;
    ch.volume_ramp = 0;
    if ((trembling || ch.trembled || ch.glide) && ch.triggered == 0 && ch.mix_volume != 0 &&
        target != 0) {
      ch.volume_ramp = (target - ch.mix_volume) / song.tick_samples_left;
    } else {
      ch.mix_volume = target;
    }
    ch.trembled = trembling;
    ch.triggered = 0;
    ch.glide = 0;
  }
}

// Moves on after a tick; a row ends after `speed` ticks.
void EndTick(Song& song) {
  if (++song.tick < song.speed) {
    return;
  }
  song.tick = 0;
  if (song.delay_pending != 0) {
    song.pattern_delay = song.delay_pending;
    song.delay_pending = 0;
  }
  if (song.pattern_delay != 0) {
    --song.pattern_delay;
    song.repeating = 1;
    return;
  }
  song.repeating = 0;
  const bool loop = song.loop_jump != 0;
  const uint8_t last_row = song.row;
  if (loop) {
    song.row = song.break_row;
  } else if (song.jump != 0) {
    song.position = song.next_position;
    song.row = song.break_row;
  } else if (++song.row == module_format::kRows) {
    song.row = 0;
    ++song.position;
  }
  song.loop_jump = 0;
  song.jump = 0;
  song.break_row = 0;
  if (song.position >= song.song_length) {
    song.position = 0;
  }
  // Unless it loops for ever, the song ends where it would play again a row it has played;
  // a pattern loop plays its rows again by right.
  if (loop) {
    for (uint8_t row = song.row; row <= last_row; ++row) {
      SetVisited(song, row, false);
    }
  } else if (song.song_end_mode != SongEndMode::kLoopFromStart && Visited(song)) {
    song.ended = 1;
  }
}

bool Start(Song& song,
           const uint8_t* module,
           uint32_t length,
           uint16_t rate_hz,
           uint8_t effect_option,
           uint8_t song_end_mode) {
  // Byte by byte: a whole new Song would be built on the stack first, and it is large.
  auto* state = reinterpret_cast<uint8_t*>(&song);
  for (uint32_t i = 0; i < sizeof(Song); ++i) {
    state[i] = 0;
  }
  song.speed = kStartSpeed;
  song.tempo = kStartTempo;
  song.ended = 1;
  if (module == nullptr || length < module_format::kPatternsOffset ||
      !module_format::FourChannelSignature(module + module_format::kSignatureOffset)) {
    return false;
  }
  uint8_t song_length = module[module_format::kSongLengthOffset];
  if (song_length == 0) {
    return false;
  }
  if (song_length > module_format::kOrderEntries) {
    song_length = module_format::kOrderEntries;
  }
  uint32_t patterns = 0;
  for (int i = 0; i < module_format::kOrderEntries; ++i) {
    song.order[i] = module[module_format::kOrderOffset + i] & 0x7F;
    if (module[module_format::kOrderOffset + i] >= patterns) {
      patterns = module[module_format::kOrderOffset + i] + 1u;
    }
  }
  uint32_t sample_at = module_format::kPatternsOffset + patterns * module_format::kPatternBytes;
  for (int i = 0; i < module_format::kInstrumentRecords; ++i) {
    const uint8_t* record =
        module + module_format::kInstrumentsOffset + i * module_format::kInstrumentRecordBytes;
    Instrument& in = song.instruments[i];
    namespace Record = module_format::Record;
    const uint32_t bytes = 2u * module_format::Word(record + module_format::Record::LengthWords);
    in.start = sample_at;
    in.length = bytes;
    in.finetune = record[module_format::Record::Finetune] & 0x0F;
    in.volume = record[module_format::Record::Volume] > module_format::kMaxVolume
                    ? module_format::kMaxVolume
                    : record[module_format::Record::Volume];
    uint32_t loop_start =
        2u * module_format::Word(record + module_format::Record::RepeatStartWords);
    const uint32_t loop_length =
        2u * module_format::Word(record + module_format::Record::RepeatLengthWords);
    // Some trackers wrote the loop start in bytes.
    if (loop_start + loop_length > bytes && loop_start / 2 + loop_length <= bytes) {
      loop_start /= 2;
    }
    uint32_t loop_end = loop_start + loop_length;
    if (loop_end > bytes) {
      loop_end = bytes;
    }
    // A repeat of one word is the format's "no loop".
    if (loop_length > 2 && loop_end > loop_start + 2) {
      in.loop_start = loop_start;
      in.loop_length = loop_end - loop_start;
      in.length = loop_end;
    }
    sample_at += bytes;
  }
  if (sample_at > length) {
    return false;
  }
  if (rate_hz < kMinRateHz) {
    rate_hz = kMinRateHz;
  }
  if (rate_hz > kMaxRateHz) {
    rate_hz = kMaxRateHz;
  }
  song.module = module;
  song.song_length = song_end_mode == SongEndMode::kEndOfPattern ? 1 : song_length;
  song.effect_option = effect_option;
  song.song_end_mode = song_end_mode;
  song.rate_hz = rate_hz;
  song.ended = 0;
  SetVolumes(song, 255, 255, 255, 255);
  ProcessTick(song);
  return true;
}

void SetVolumes(Song& song, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
  const uint8_t volumes[module_format::kChannels] = {v1, v2, v3, v4};
  for (int c = 0; c < module_format::kChannels; ++c) {
    Channel& ch = song.channels[c];
    // A full channel at volume 64 adds sample << 21 to the mix. The kit holds a channel's volume in
    // 64ths.
    ch.volume_scale = (volumes[c] * 64u + 127) / 255 * 128;
    ch.mix_volume = static_cast<int32_t>(ch.quarter_volume * ch.volume_scale);
  }
}

bool Ended(const Song& song) {
  return song.ended != 0;
}

}  // namespace modmix
