#include "replayer/mod_mixer.h"

#include "formats/module_format.h"

// The replayer follows the Amiga tracker's own rules: a row is read on the first tick, the
// slides, vibrato, tremolo and arpeggio work on the ticks after it, and a tick lasts
// 2.5 / tempo seconds. Periods are the Amiga's: a sample at period p plays
// 3,546,895 / p bytes a second, and slides keep p between 113 and 856.
//
// A few routines are kept out of line: inlined, they make the DOS build's 16-bit code
// larger, which the program's size limit cannot spare.

namespace modmix {
namespace {

// The module's layout.
constexpr uint32_t kInstrumentRecords = module_format::kInstrumentsOffset;
constexpr uint32_t kInstrumentBytes = module_format::kInstrumentRecordBytes;
constexpr uint32_t kSongLengthAt = module_format::kSongLengthOffset;
constexpr uint32_t kOrderAt = module_format::kOrderOffset;
constexpr uint32_t kSignatureAt = module_format::kSignatureOffset;
constexpr uint32_t kPatternsAt = module_format::kPatternsOffset;
constexpr uint32_t kCellBytes = module_format::kCellBytes;
constexpr uint32_t kRowBytes = kChannels * kCellBytes;
constexpr uint32_t kPatternBytes = kRows * kRowBytes;

constexpr uint32_t kPaulaClockHz = 3546895;
// Periods are kept in quarters, the finest step of the finetunes' upper octaves.
constexpr uint16_t kSlideMinQuarters = 453;
constexpr uint16_t kSlideMaxQuarters = 856 * 4;
constexpr uint32_t kPlayMinQuarters = 452;
constexpr uint8_t kMaxVolume = 64;
constexpr int kMixShift = 23;
constexpr int kClickShift = 3;  // the mix's fixed point: a full channel adds sample << 21

// Notes C-1 to B-3 at finetune 0.
constexpr int kNotes = 36;
using module_format::kPeriods;
static_assert(sizeof(kPeriods) / sizeof(kPeriods[0]) == kNotes);
// The lowest octave's periods at finetunes 1-7 and -8 to -1, less those at finetune 0; the
// octaves above halve them, kept in quarter periods.
constexpr int8_t kFinetuneDelta[15][12] = {
    {-6, -6, -5, -5, -4, -3, -3, -3, -3, -3, -3, -3},
    {-12, -12, -10, -11, -8, -8, -7, -7, -6, -6, -6, -6},
    {-18, -17, -16, -16, -13, -12, -12, -11, -10, -10, -10, -9},
    {-24, -23, -21, -21, -18, -17, -16, -15, -14, -13, -13, -12},
    {-30, -29, -26, -26, -23, -21, -20, -19, -18, -17, -17, -16},
    {-36, -34, -32, -31, -27, -26, -24, -23, -22, -21, -20, -19},
    {-42, -40, -37, -36, -32, -30, -29, -27, -25, -24, -23, -22},
    {51, 48, 46, 42, 42, 38, 36, 34, 32, 30, 28, 27},
    {44, 42, 40, 37, 37, 35, 32, 31, 29, 27, 25, 24},
    {38, 36, 34, 32, 31, 30, 28, 27, 25, 24, 22, 21},
    {31, 30, 29, 26, 26, 25, 24, 22, 21, 20, 18, 17},
    {25, 24, 23, 21, 21, 20, 19, 18, 17, 16, 14, 14},
    {19, 18, 17, 16, 16, 15, 15, 14, 13, 12, 11, 10},
    {12, 12, 12, 10, 11, 11, 10, 10, 9, 8, 7, 7},
    {6, 6, 6, 5, 6, 6, 6, 5, 5, 5, 4, 4},
};
// Half a period of the vibrato and tremolo sine, 0-127.
constexpr uint8_t kSine[32] = {0,   12,  25,  37,  49,  60,  71,  81,  90,  98,  106,
                               112, 117, 122, 125, 126, 127, 126, 125, 122, 117, 112,
                               106, 98,  90,  81,  71,  60,  49,  37,  25,  12};

namespace Effect {
constexpr uint8_t kArpeggio = 0x0;
constexpr uint8_t kSlideUp = 0x1;
constexpr uint8_t kSlideDown = 0x2;
constexpr uint8_t kTonePortamento = 0x3;
constexpr uint8_t kVibrato = 0x4;
constexpr uint8_t kTonePortamentoVolumeSlide = 0x5;
constexpr uint8_t kVibratoVolumeSlide = 0x6;
constexpr uint8_t kTremolo = 0x7;
constexpr uint8_t kSampleOffset = 0x9;
constexpr uint8_t kVolumeSlide = 0xA;
constexpr uint8_t kPositionJump = 0xB;
constexpr uint8_t kSetVolume = 0xC;
constexpr uint8_t kPatternBreak = 0xD;
constexpr uint8_t kExtended = 0xE;
constexpr uint8_t kSpeed = 0xF;
}  // namespace Effect

namespace Extended {
constexpr uint8_t kFineSlideUp = 0x1;
constexpr uint8_t kFineSlideDown = 0x2;
constexpr uint8_t kGlissando = 0x3;
constexpr uint8_t kVibratoWave = 0x4;
constexpr uint8_t kFinetune = 0x5;
constexpr uint8_t kPatternLoop = 0x6;
constexpr uint8_t kTremoloWave = 0x7;
constexpr uint8_t kRetrigger = 0x9;
constexpr uint8_t kFineVolumeUp = 0xA;
constexpr uint8_t kFineVolumeDown = 0xB;
constexpr uint8_t kNoteCut = 0xC;
constexpr uint8_t kNoteDelay = 0xD;
constexpr uint8_t kPatternDelay = 0xE;
}  // namespace Extended

using module_format::FourChannelSignature;
using module_format::Word;

uint8_t EffectOf(const Channel& ch) {
  return ch.note[2] & 0x0F;
}
uint8_t ParamOf(const Channel& ch) {
  return ch.note[3];
}
uint16_t NotePeriodOf(const Channel& ch) {
  return static_cast<uint16_t>(((ch.note[0] & 0x0F) << 8) | ch.note[1]);
}

// A note's period at a finetune, in quarters.
uint16_t QuarterPeriod(uint8_t finetune, int index) {
  if (index >= kNotes) {
    index = kNotes - 1;
  }
  if (finetune == 0) {
    // The finetune-0 table's top note is the lowest octave's, quartered.
    return index == kNotes - 1 ? 453 : static_cast<uint16_t>(kPeriods[index] * 4);
  }
  const int note = index % 12;
  return static_cast<uint16_t>(((kPeriods[note] + kFinetuneDelta[finetune - 1][note]) * 4) >>
                               (index / 12));
}

// The note a period stands for in a finetune's table: the first that is not higher.
int NoteIndex(uint8_t finetune, uint16_t quarters) {
  int i = 0;
  while (i < kNotes - 1 && QuarterPeriod(finetune, i) > quarters) {
    ++i;
  }
  return i;
}

// Bytes per output sample at a period in quarters, as a 32.32 fixed-point number. The rate
// a period plays at is taken to a sixteenth of a hertz, and no period plays higher than
// 113.25; the division is long, in 32-bit steps.
void SetStep(Channel& ch, uint32_t quarter_period, uint16_t rate_hz) {
  if (quarter_period == 0) {
    // Period 0 holds the voice where it is.
    ch.step = 0;
    ch.step_fraction = 0;
    return;
  }
  if (quarter_period < kPlayMinQuarters) {
    quarter_period = kPlayMinQuarters;
  }
  const uint32_t sixteenths_hz = kPaulaClockHz * 64 / quarter_period;
  const uint32_t divisor = rate_hz * 16u;
  uint32_t remainder = sixteenths_hz % divisor;
  uint32_t fraction = 0;
  for (int bit = 0; bit < 32; ++bit) {
    remainder <<= 1;
    fraction <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      fraction |= 1;
    }
  }
  ch.step = sixteenths_hz / divisor;
  ch.step_fraction = fraction;
}

// What the channel sounds before this tick's effects change it.
[[gnu::noinline]] void ResetOutput(Channel& ch) {
  ch.output_period = ch.period;
  ch.output_volume = ch.volume;
  ch.vibrato_delta = 0;
  ch.tremolo_delta = 0;
}

void Trigger(Song& song, Channel& ch, uint32_t offset) {
  ch.data = nullptr;
  ch.triggered = 1;
  ch.playing = ch.instrument;
  if (ch.instrument == 0) {
    return;
  }
  const Instrument& in = song.instruments[ch.instrument - 1];
  if (offset >= in.length) {
    if (in.loop_length == 0) {
      return;
    }
    offset = in.loop_start;
  }
  ch.data = reinterpret_cast<const int8_t*>(song.module + in.start);
  ch.end = in.length;
  ch.position = offset;
  ch.fraction = 0;
}

// The instrument named in the cell, if any, sets the volume and finetune. Until a note
// starts it, it waits for the sounding sample's end, and the volume glides to its own.
uint8_t TakeInstrument(Song& song, Channel& ch) {
  const uint8_t instrument = static_cast<uint8_t>((ch.note[0] & 0xF0) | (ch.note[2] >> 4));
  if (instrument != 0 && instrument <= kInstruments) {
    if (ch.data != nullptr && ch.playing != instrument) {
      ch.playing = 0;
    }
    ch.instrument = instrument;
    ch.volume = song.instruments[instrument - 1].volume;
    ch.finetune = song.instruments[instrument - 1].finetune;
    ch.glide = 1;
  }
  return instrument;
}

// The note part of a cell: instrument, then the note, which starts the sample unless it is
// the target of a tone portamento.
void StartNote(Song& song, Channel& ch) {
  TakeInstrument(song, ch);
  const uint16_t note = NotePeriodOf(ch);
  const uint8_t effect = EffectOf(ch);
  const uint8_t param = ParamOf(ch);
  if (note != 0) {
    if (effect == Effect::kExtended && (param >> 4) == Extended::kFinetune) {
      ch.finetune = param & 0x0F;
    }
    const uint16_t period =
        QuarterPeriod(ch.finetune, NoteIndex(0, static_cast<uint16_t>(note * 4)));
    if (effect == Effect::kTonePortamento || effect == Effect::kTonePortamentoVolumeSlide) {
      ch.porta_target = period == ch.period ? 0 : period;
    } else {
      ch.period = period;
      if ((ch.wave_control & 0x04) == 0) {
        ch.vibrato_position = 0;
      }
      if ((ch.wave_control & 0x40) == 0) {
        ch.tremolo_position = 0;
      }
      uint32_t offset = 0;
      if (effect == Effect::kSampleOffset) {
        if (param != 0) {
          ch.offset = param;
        }
        offset = static_cast<uint32_t>(ch.offset) << 8;
      }
      Trigger(song, ch, offset);
    }
  }
  ResetOutput(ch);
}

void SlidePeriod(Channel& ch, int delta) {
  int period = ch.period + delta * 4;
  if (period < kSlideMinQuarters) {
    period = kSlideMinQuarters;
  }
  if (period > kSlideMaxQuarters) {
    period = kSlideMaxQuarters;
  }
  ch.period = static_cast<uint16_t>(period);
  ch.output_period = ch.period;
}

[[gnu::noinline]] void SlideVolume(Channel& ch, int delta) {
  int volume = ch.volume + delta;
  if (volume < 0) {
    volume = 0;
  }
  if (volume > kMaxVolume) {
    volume = kMaxVolume;
  }
  ch.volume = static_cast<uint8_t>(volume);
  ch.output_volume = ch.volume;
}

void VolumeSlide(Channel& ch, uint8_t param) {
  SlideVolume(ch, (param >> 4) != 0 ? (param >> 4) : -(param & 0x0F));
}

// The vibrato and tremolo waveforms: sine, ramp down, square, at a position of 64 steps.
// The tracker takes the ramp's direction from the vibrato's position, for the tremolo too.
int Wave(uint8_t control, uint8_t position, uint8_t ramp_position) {
  const uint8_t index = (position >> 2) & 31;
  switch (control & 3) {
    case 0:
      return kSine[index];
    case 1:
      return (ramp_position & 0x80) != 0 ? 127 - index * 4 : index * 4;
    default:
      return 127;
  }
}

uint8_t MergeNibbles(uint8_t memory, uint8_t param) {
  if ((param & 0x0F) != 0) {
    memory = static_cast<uint8_t>((memory & 0xF0) | (param & 0x0F));
  }
  if ((param & 0xF0) != 0) {
    memory = static_cast<uint8_t>((memory & 0x0F) | (param & 0xF0));
  }
  return memory;
}

void Vibrato(Channel& ch, uint8_t param) {
  ch.vibrato = MergeNibbles(ch.vibrato, param);
  // In quarter periods: finer than the tracker's own whole periods, as the kit plays it.
  const int delta =
      (Wave(ch.wave_control, ch.vibrato_position, ch.vibrato_position) * (ch.vibrato & 0x0F)) >> 4;
  ch.vibrato_delta = static_cast<int16_t>((ch.vibrato_position & 0x80) != 0 ? -delta : delta);
  ch.vibrato_position = static_cast<uint8_t>(ch.vibrato_position + ((ch.vibrato >> 4) << 2));
}

void Tremolo(Channel& ch, uint8_t param) {
  ch.tremolo = MergeNibbles(ch.tremolo, param);
  // In quarter volume steps, like the vibrato.
  const int delta = (Wave(ch.wave_control >> 4, ch.tremolo_position, ch.vibrato_position) *
                     (ch.tremolo & 0x0F)) >>
                    3;
  ch.tremolo_delta = static_cast<int16_t>((ch.tremolo_position & 0x80) != 0 ? -delta : delta);
  ch.tremolo_position = static_cast<uint8_t>(ch.tremolo_position + ((ch.tremolo >> 4) << 2));
}

void TonePortamento(Channel& ch, uint8_t param) {
  if (param != 0) {
    ch.porta_speed = param;
  }
  const int target = ch.porta_target;
  if (target != 0) {
    const int speed = ch.porta_speed * 4;
    int period = ch.period;
    if (period < target) {
      period = period + speed < target ? period + speed : target;
    } else {
      period = period - speed > target ? period - speed : target;
    }
    ch.period = static_cast<uint16_t>(period);
    if (period == target) {
      ch.porta_target = 0;
    }
  }
  ch.output_period = ch.period;
  if (ch.glissando != 0) {
    ch.output_period = QuarterPeriod(ch.finetune, NoteIndex(ch.finetune, ch.period));
  }
}

void Arpeggio(Song& song, Channel& ch, uint8_t param) {
  const uint8_t step = song.tick % 3;
  if (step == 0) {
    return;
  }
  const int semitones = step == 1 ? param >> 4 : param & 0x0F;
  int index = NoteIndex(ch.finetune, ch.period) + semitones;
  // Past the table's last note the tracker reads a zero, then its table again from the top.
  if (index == kNotes) {
    ch.output_period = 0;
    return;
  }
  if (index > kNotes) {
    index -= kNotes + 1;
  }
  ch.output_period = QuarterPeriod(ch.finetune, index);
}

// The extended effects on a row's first tick.
void RowExtendedEffect(Song& song, Channel& ch) {
  const uint8_t command = ParamOf(ch) >> 4;
  const uint8_t x = ParamOf(ch) & 0x0F;
  switch (command) {
    case Extended::kFineSlideUp:
    case Extended::kFineSlideDown:
      SlidePeriod(ch, command == Extended::kFineSlideUp ? -x : x);
      break;
    case Extended::kGlissando:
      ch.glissando = x;
      break;
    case Extended::kVibratoWave:
      ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0xF0) | x);
      break;
    case Extended::kFinetune:
      ch.finetune = x;
      break;
    case Extended::kPatternLoop:
      if (x == 0) {
        ch.loop_row = song.row;
      } else if (ch.loop_count == 0 || --ch.loop_count != 0) {
        if (ch.loop_count == 0) {
          ch.loop_count = x;
        }
        song.loop_jump = 1;
        song.break_row = ch.loop_row;
      }
      break;
    case Extended::kTremoloWave:
      ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0x0F) | (x << 4));
      break;
    case Extended::kRetrigger:
      // A note on the row has just started; without one, the first tick retriggers too.
      if (x != 0 && NotePeriodOf(ch) == 0) {
        Trigger(song, ch, 0);
      }
      break;
    case Extended::kFineVolumeUp:
    case Extended::kFineVolumeDown:
      SlideVolume(ch, command == Extended::kFineVolumeUp ? x : -x);
      break;
    case Extended::kNoteCut:
      if (x == 0) {
        ch.volume = 0;
        ch.output_volume = 0;
      }
      break;
    case Extended::kPatternDelay:
      if (song.delay_pending == 0) {
        song.delay_pending = x;
      }
      break;
    default:
      break;
  }
}

// The extended effects on the ticks after the first.
void TickExtendedEffect(Song& song, Channel& ch) {
  const uint8_t command = ParamOf(ch) >> 4;
  const uint8_t x = ParamOf(ch) & 0x0F;
  if (command == Extended::kRetrigger && x != 0 && song.tick % x == 0) {
    Trigger(song, ch, 0);
  } else if (command == Extended::kNoteCut && song.tick == x) {
    ch.volume = 0;
    ch.output_volume = 0;
  } else if (command == Extended::kNoteDelay && song.tick == x) {
    StartNote(song, ch);
  }
}

// The first tick of a row: the note, then the effects that act once.
[[gnu::noinline]] void PlayCell(Song& song, Channel& ch, const uint8_t* cell) {
  for (uint32_t i = 0; i < kCellBytes; ++i) {
    ch.note[i] = cell[i];
  }
  uint8_t effect = EffectOf(ch);
  uint8_t param = ParamOf(ch);
  const bool dropped_slide =
      effect == Effect::kVolumeSlide && song.effect_option == kEffectOptionNoVolumeSlide;
  const bool dropped_jump = effect == Effect::kPositionJump &&
                            song.song_end_mode == SongEndMode::kForwardJumpsOnly &&
                            param <= song.position;
  if (dropped_slide || dropped_jump) {
    ch.note[2] &= 0xF0;
    ch.note[3] = 0;
    effect = param = 0;
  }
  const bool delayed =
      effect == Effect::kExtended && (param >> 4) == Extended::kNoteDelay && (param & 0x0F) != 0;
  if (!delayed) {
    StartNote(song, ch);
  } else {
    TakeInstrument(song, ch);
  }
  ResetOutput(ch);
  switch (effect) {
    case Effect::kPositionJump:
      song.jump = 1;
      song.next_position = param;
      song.break_row = 0;
      break;
    case Effect::kSetVolume:
      ch.volume = param > kMaxVolume ? kMaxVolume : param;
      ch.output_volume = ch.volume;
      break;
    case Effect::kPatternBreak: {
      const uint8_t row = static_cast<uint8_t>((param >> 4) * 10 + (param & 0x0F));
      song.jump = 1;
      song.break_row = row < kRows ? row : 0;
      break;
    }
    case Effect::kExtended:
      RowExtendedEffect(song, ch);
      break;
    case Effect::kSpeed:
      if (param >= 32) {
        song.tempo = param;
      } else if (param != 0) {
        song.speed = param;
      }
      break;
    default:
      break;
  }
}

// The ticks after a row's first.
[[gnu::noinline]] void TickEffects(Song& song, Channel& ch) {
  const uint8_t param = ParamOf(ch);
  ResetOutput(ch);
  switch (EffectOf(ch)) {
    case Effect::kArpeggio:
      if (param != 0) {
        Arpeggio(song, ch, param);
      }
      break;
    case Effect::kSlideUp:
      SlidePeriod(ch, -param);
      break;
    case Effect::kSlideDown:
      SlidePeriod(ch, param);
      break;
    case Effect::kTonePortamento:
      TonePortamento(ch, param);
      break;
    case Effect::kVibrato:
      Vibrato(ch, param);
      break;
    case Effect::kTonePortamentoVolumeSlide:
      TonePortamento(ch, 0);
      VolumeSlide(ch, param);
      break;
    case Effect::kVibratoVolumeSlide:
      Vibrato(ch, 0);
      VolumeSlide(ch, param);
      break;
    case Effect::kTremolo:
      Tremolo(ch, param);
      break;
    case Effect::kVolumeSlide:
      VolumeSlide(ch, param);
      break;
    case Effect::kExtended:
      TickExtendedEffect(song, ch);
      break;
    default:
      break;
  }
}

bool Visited(const Song& song) {
  const uint32_t bit = song.position * kRows + song.row;
  return (song.visited[bit >> 3] >> (bit & 7)) & 1;
}

void SetVisited(Song& song, uint8_t row, bool visited) {
  const uint32_t bit = song.position * kRows + row;
  const uint8_t mask = static_cast<uint8_t>(1 << (bit & 7));
  song.visited[bit >> 3] = static_cast<uint8_t>(visited ? song.visited[bit >> 3] | mask
                                                        : song.visited[bit >> 3] & ~mask);
}

// Works out one tick of the song and what each channel sounds during it.
void ProcessTick(Song& song) {
  // A new tempo takes effect from the next tick.
  song.tick_samples_left =
      static_cast<uint16_t>(static_cast<uint32_t>(song.rate_hz) * 5 / (song.tempo * 2u));
  if (song.tick == 0 && song.repeating == 0) {
    SetVisited(song, song.row, true);
    song.next_position = static_cast<uint8_t>(song.position + 1);
    const uint8_t* row = song.module + kPatternsAt + song.order[song.position] * kPatternBytes +
                         song.row * kRowBytes;
    for (int c = 0; c < kChannels; ++c) {
      PlayCell(song, song.channels[c], row + c * kCellBytes);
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
    volume = volume < 0 ? 0 : volume > kMaxVolume * 4 ? kMaxVolume * 4 : volume;
    ch.quarter_volume = static_cast<uint16_t>(volume);
    const int32_t target = static_cast<int32_t>(ch.quarter_volume * ch.volume_scale);
    // The kit's replayer glides through a tremolo's levels and to a new instrument's volume
    // over the tick, as long as the voice neither starts nor falls silent; every other
    // change is a step.
    const bool trembling = EffectOf(ch) == Effect::kTremolo;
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
  } else if (++song.row == kRows) {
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

// A voice that stops mid-wave leaves its last level, which dies away
// from there on.
void LeaveClick(Song& song, int32_t& mixed, int32_t last) {
  song.click += last >> kClickShift;
  mixed -= last;
}

// Adds one channel's samples to the mix.
[[gnu::noinline]] void MixChannel(Song& song, Channel& ch, int32_t* mix, uint32_t count) {
  if (ch.data == nullptr) {
    return;
  }
  const int8_t* data = ch.data;
  int32_t volume = ch.mix_volume;
  uint32_t position = ch.position;
  uint32_t fraction = ch.fraction;
  uint32_t end = ch.end;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t value = data[position] * volume;
    volume += ch.volume_ramp;
    mix[i] += value;
    const uint32_t next = fraction + ch.step_fraction;
    position += ch.step + (next < fraction ? 1 : 0);
    fraction = next;
    if (position >= end) {
      // An instrument named without a note takes over here, from its own loop.
      const bool swap = ch.playing == 0;
      if (swap) {
        ch.playing = ch.instrument;
      }
      const Instrument& in = song.instruments[ch.playing - 1];
      if (in.loop_length == 0) {
        ch.data = nullptr;
        LeaveClick(song, mix[i], value);
        break;
      }
      if (swap) {
        data = reinterpret_cast<const int8_t*>(song.module + in.start);
        ch.data = data;
        position = in.loop_start;
        end = in.length;
        ch.end = end;
      } else {
        position = in.loop_start + (position - end) % in.loop_length;
      }
    }
  }
  ch.position = position;
  ch.fraction = fraction;
  ch.mix_volume = volume;
}

uint8_t ToUnsigned8(int32_t mixed) {
  // Halves round away from zero: a negative half one below its floor.
  const int32_t value =
      ((mixed + (1 << (kMixShift - 1)) - (mixed < 0 ? 1 : 0)) >> kMixShift) + kSilence;
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

void MixBlock(Song& song, uint8_t* out, uint32_t count) {
  int32_t* mix = song.mix;
  for (uint32_t i = 0; i < count; ++i) {
    mix[i] = 0;
  }
  for (Channel& ch : song.channels) {
    MixChannel(song, ch, mix, count);
  }
  for (uint32_t i = 0; i < count; ++i) {
    int32_t value = mix[i];
    if (song.click != 0) {
      // It dies away in steps of the kit's mixer, eight times coarser than this one's.
      value += song.click << kClickShift;
      song.click -= (song.click + (song.click > 0 ? 255 : 0)) >> 8;
    }
    out[i] = ToUnsigned8(value);
  }
}

}  // namespace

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
  if (module == nullptr || length < kPatternsAt || !FourChannelSignature(module + kSignatureAt)) {
    return false;
  }
  uint8_t song_length = module[kSongLengthAt];
  if (song_length == 0) {
    return false;
  }
  if (song_length > kOrderEntries) {
    song_length = kOrderEntries;
  }
  uint32_t patterns = 0;
  for (int i = 0; i < kOrderEntries; ++i) {
    song.order[i] = module[kOrderAt + i] & 0x7F;
    if (module[kOrderAt + i] >= patterns) {
      patterns = module[kOrderAt + i] + 1u;
    }
  }
  uint32_t sample_at = kPatternsAt + patterns * kPatternBytes;
  for (int i = 0; i < kInstruments; ++i) {
    const uint8_t* record = module + kInstrumentRecords + i * kInstrumentBytes;
    Instrument& in = song.instruments[i];
    namespace Record = module_format::Record;
    const uint32_t bytes = 2u * Word(record + Record::LengthWords);
    in.start = sample_at;
    in.length = bytes;
    in.finetune = record[Record::Finetune] & 0x0F;
    in.volume = record[Record::Volume] > kMaxVolume ? kMaxVolume : record[Record::Volume];
    uint32_t loop_start = 2u * Word(record + Record::RepeatStartWords);
    const uint32_t loop_length = 2u * Word(record + Record::RepeatLengthWords);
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
  const uint8_t volumes[kChannels] = {v1, v2, v3, v4};
  for (int c = 0; c < kChannels; ++c) {
    Channel& ch = song.channels[c];
    // A full channel at volume 64 adds sample << 21 to the mix. The kit holds a channel's volume in
    // 64ths.
    ch.volume_scale = (volumes[c] * 64u + 127) / 255 * 128;
    ch.mix_volume = static_cast<int32_t>(ch.quarter_volume * ch.volume_scale);
  }
}

void Mix(Song& song, uint8_t* out, uint16_t count) {
  constexpr uint32_t kBlock = sizeof(song.mix) / sizeof(song.mix[0]);
  while (count > 0) {
    if (song.ended != 0) {
      for (uint16_t i = 0; i < count; ++i) {
        out[i] = kSilence;
      }
      return;
    }
    uint32_t block = count < song.tick_samples_left ? count : song.tick_samples_left;
    if (block > kBlock) {
      block = kBlock;
    }
    MixBlock(song, out, block);
    out += block;
    count = static_cast<uint16_t>(count - block);
    song.tick_samples_left = static_cast<uint16_t>(song.tick_samples_left - block);
    if (song.tick_samples_left == 0) {
      EndTick(song);
      if (song.ended == 0) {
        ProcessTick(song);
      }
    }
  }
}

bool Ended(const Song& song) {
  return song.ended != 0;
}

}  // namespace modmix
