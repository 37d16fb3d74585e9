// What a row's notes and effects do to a channel: the note and its instrument on a row's first
// tick, the effects that act once then, and the slides, vibrato, tremolo and arpeggio on the
// ticks after it, by the Amiga tracker's rules.

#include "formats/module_format.h"
#include "replayer/mod_mixer.h"
#include "replayer/replayer_parts.h"

namespace modmix {
namespace {

// Periods are kept in quarters, the finest step of the finetunes' upper octaves.
constexpr uint16_t kSlideMinQuarters = 453;
constexpr uint16_t kSlideMaxQuarters = module_format::kPeriods[0] * 4;

// The notes of the period table, C-1 to B-3 at finetune 0.
constexpr int kNotes = 12 * module_format::kOctaves;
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
    return index == kNotes - 1 ? 453 : static_cast<uint16_t>(module_format::kPeriods[index] * 4);
  }
  const int note = index % 12;
  return static_cast<uint16_t>(
      ((module_format::kPeriods[note] + kFinetuneDelta[finetune - 1][note]) * 4) >> (index / 12));
}

// The note a period stands for in a finetune's table: the first that is not higher.
int NoteIndex(uint8_t finetune, uint16_t quarters) {
  int i = 0;
  while (i < kNotes - 1 && QuarterPeriod(finetune, i) > quarters) {
    ++i;
  }
  return i;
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
  if (instrument != 0 && instrument <= module_format::kInstrumentRecords) {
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
    if (effect == module_format::Effect::kExtended &&
        (param >> 4) == module_format::Extended::kFinetune) {
      ch.finetune = param & 0x0F;
    }
    const uint16_t period =
        QuarterPeriod(ch.finetune, NoteIndex(0, static_cast<uint16_t>(note * 4)));
    if (effect == module_format::Effect::kTonePortamento ||
        effect == module_format::Effect::kTonePortamentoVolumeSlide) {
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
      if (effect == module_format::Effect::kSampleOffset) {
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
  if (volume > module_format::kMaxVolume) {
    volume = module_format::kMaxVolume;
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
    case module_format::Extended::kFineSlideUp:
    case module_format::Extended::kFineSlideDown:
      SlidePeriod(ch, command == module_format::Extended::kFineSlideUp ? -x : x);
      break;
    case module_format::Extended::kGlissando:
      ch.glissando = x;
      break;
    case module_format::Extended::kVibratoWave:
      ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0xF0) | x);
      break;
    case module_format::Extended::kFinetune:
      ch.finetune = x;
      break;
    case module_format::Extended::kPatternLoop:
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
    case module_format::Extended::kTremoloWave:
      ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0x0F) | (x << 4));
      break;
    case module_format::Extended::kRetrigger:
      // A note on the row has just started; without one, the first tick retriggers too.
      if (x != 0 && NotePeriodOf(ch) == 0) {
        Trigger(song, ch, 0);
      }
      break;
    case module_format::Extended::kFineVolumeUp:
    case module_format::Extended::kFineVolumeDown:
      SlideVolume(ch, command == module_format::Extended::kFineVolumeUp ? x : -x);
      break;
    case module_format::Extended::kNoteCut:
      if (x == 0) {
        ch.volume = 0;
        ch.output_volume = 0;
      }
      break;
    case module_format::Extended::kPatternDelay:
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
  if (command == module_format::Extended::kRetrigger && x != 0 && song.tick % x == 0) {
    Trigger(song, ch, 0);
  } else if (command == module_format::Extended::kNoteCut && song.tick == x) {
    ch.volume = 0;
    ch.output_volume = 0;
  } else if (command == module_format::Extended::kNoteDelay && song.tick == x) {
    StartNote(song, ch);
  }
}

}  // namespace

// What the channel sounds before this tick's effects change it.
void ResetOutput(Channel& ch) {
  ch.output_period = ch.period;
  ch.output_volume = ch.volume;
  ch.vibrato_delta = 0;
  ch.tremolo_delta = 0;
}

// The first tick of a row: the note, then the effects that act once.
void PlayCell(Song& song, Channel& ch, const uint8_t* cell) {
  for (uint32_t i = 0; i < module_format::kCellBytes; ++i) {
    ch.note[i] = cell[i];
  }
  uint8_t effect = EffectOf(ch);
  uint8_t param = ParamOf(ch);
  const bool dropped_slide = effect == module_format::Effect::kVolumeSlide &&
                             song.effect_option == kEffectOptionNoVolumeSlide;
  const bool dropped_jump = effect == module_format::Effect::kPositionJump &&
                            song.song_end_mode == SongEndMode::kForwardJumpsOnly &&
                            param <= song.position;
  if (dropped_slide || dropped_jump) {
    ch.note[2] &= 0xF0;
    ch.note[3] = 0;
    effect = param = 0;
  }
  const bool delayed = effect == module_format::Effect::kExtended &&
                       (param >> 4) == module_format::Extended::kNoteDelay && (param & 0x0F) != 0;
  if (!delayed) {
    StartNote(song, ch);
  } else {
    TakeInstrument(song, ch);
  }
  ResetOutput(ch);
  switch (effect) {
    case module_format::Effect::kPositionJump:
      song.jump = 1;
      song.next_position = param;
      song.break_row = 0;
      break;
    case module_format::Effect::kSetVolume:
      ch.volume = param > module_format::kMaxVolume ? module_format::kMaxVolume : param;
      ch.output_volume = ch.volume;
      break;
    case module_format::Effect::kPatternBreak: {
      const uint8_t row = static_cast<uint8_t>((param >> 4) * 10 + (param & 0x0F));
      song.jump = 1;
      song.break_row = row < module_format::kRows ? row : 0;
      break;
    }
    case module_format::Effect::kExtended:
      RowExtendedEffect(song, ch);
      break;
    case module_format::Effect::kSpeed:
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
void TickEffects(Song& song, Channel& ch) {
  const uint8_t param = ParamOf(ch);
  ResetOutput(ch);
  switch (EffectOf(ch)) {
    case module_format::Effect::kArpeggio:
      if (param != 0) {
        Arpeggio(song, ch, param);
      }
      break;
    case module_format::Effect::kSlideUp:
      SlidePeriod(ch, -param);
      break;
    case module_format::Effect::kSlideDown:
      SlidePeriod(ch, param);
      break;
    case module_format::Effect::kTonePortamento:
      TonePortamento(ch, param);
      break;
    case module_format::Effect::kVibrato:
      Vibrato(ch, param);
      break;
    case module_format::Effect::kTonePortamentoVolumeSlide:
      TonePortamento(ch, 0);
      VolumeSlide(ch, param);
      break;
    case module_format::Effect::kVibratoVolumeSlide:
      Vibrato(ch, 0);
      VolumeSlide(ch, param);
      break;
    case module_format::Effect::kTremolo:
      Tremolo(ch, param);
      break;
    case module_format::Effect::kVolumeSlide:
      VolumeSlide(ch, param);
      break;
    case module_format::Effect::kExtended:
      TickExtendedEffect(song, ch);
      break;
    default:
      break;
  }
}

}  // namespace modmix
