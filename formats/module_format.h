#pragma once

// The 31-instrument, four-channel tracker module: where everything lies in its bytes and
// how a pattern cell packs its note. Header-only, constexpr and free of allocation, so
// that freestanding code reads modules with it as the tools and the player kit do.
//
//   offset  bytes
//   0       20      title
//   20      31 x 30 instrument records (see Record)
//   950     1       song length: the positions played
//   951     1       restart byte
//   952     128     order table: the pattern played at each position
//   1080    4       signature: "M.K." (or "M!K!", "FLT4", "4CHN")
//   1084            patterns: 64 rows of one cell per channel, as many patterns as one
//                   more than the highest entry of the whole order table; then each
//                   instrument's sample data, instrument 1 first
//
// Every 16-bit number is big-endian, and sample lengths and repeat points count 16-bit
// words, so every sample has an even number of bytes. A sample without a loop has repeat
// start 0 and repeat length 1 word: players then sound the first word again and again once
// the sample has run out, so that word is kept at zero and a finished note falls silent.

#include <cstddef>
#include <cstdint>

namespace module_format {

constexpr int kTitleBytes = 20;
constexpr int kInstrumentRecords = 31;
constexpr int kInstrumentRecordBytes = 30;
constexpr int kInstrumentNameBytes = 22;
constexpr int kOrderEntries = 128;
constexpr int kSignatureBytes = 4;
constexpr int kRows = 64;
constexpr int kChannels = 4;
constexpr int kCellBytes = 4;
constexpr int kPatternBytes = kRows * kChannels * kCellBytes;
constexpr int kMaxPatterns = 64;  // what the "M.K." signature allows

// Offsets inside one instrument record.
namespace Record {
constexpr int Name = 0;
constexpr int LengthWords = 22;
constexpr int Finetune = 24;
constexpr int Volume = 25;
constexpr int RepeatStartWords = 26;
constexpr int RepeatLengthWords = 28;
}  // namespace Record

constexpr int kTitleOffset = 0;
constexpr int kInstrumentsOffset = kTitleOffset + kTitleBytes;
constexpr int kSongLengthOffset = kInstrumentsOffset + kInstrumentRecords * kInstrumentRecordBytes;
constexpr int kRestartOffset = kSongLengthOffset + 1;
constexpr int kOrderOffset = kRestartOffset + 1;
constexpr int kSignatureOffset = kOrderOffset + kOrderEntries;
constexpr int kPatternsOffset = kSignatureOffset + kSignatureBytes;
static_assert(kSongLengthOffset == 950 && kOrderOffset == 952);
static_assert(kSignatureOffset == 1080 && kPatternsOffset == 1084);

constexpr uint8_t kSignature[kSignatureBytes] = {'M', '.', 'K', '.'};
// The restart byte as the tracker whose rules players keep writes it.
constexpr uint8_t kTrackerRestart = 0x7F;
constexpr int kMaxVolume = 64;
constexpr uint16_t kNoRepeatStartWords = 0;
constexpr uint16_t kNoRepeatLengthWords = 1;

// The effect in a cell's low nibble of byte 2, its parameter in byte 3.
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
constexpr uint8_t kExtended = 0xE;  // the command in the parameter's high nibble
constexpr uint8_t kSpeed = 0xF;
}  // namespace Effect

// The commands of effect E, its parameter's high nibble; the low nibble is their argument.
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

// Offsets that grow past 16 bits, so wider than int on a 16-bit machine.
constexpr uint32_t InstrumentOffset(int instrument) {  // 0 for instrument 1
  return static_cast<uint32_t>(kInstrumentsOffset) +
         static_cast<uint32_t>(instrument) * kInstrumentRecordBytes;
}
constexpr uint32_t PatternOffset(uint32_t pattern) {
  return kPatternsOffset + pattern * kPatternBytes;
}
constexpr uint32_t CellOffset(uint32_t pattern, uint32_t row, uint32_t channel) {
  return PatternOffset(pattern) + (row * kChannels + channel) * kCellBytes;
}

constexpr uint16_t Word(const uint8_t* at) {
  return static_cast<uint16_t>((at[0] << 8) | at[1]);
}
constexpr void SetWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

// Whether the four bytes at the signature's place name a four-channel module.
constexpr bool FourChannelSignature(const uint8_t* signature) {
  constexpr uint8_t kFourChannels[][kSignatureBytes] = {
      {'M', '.', 'K', '.'}, {'M', '!', 'K', '!'}, {'F', 'L', 'T', '4'}, {'4', 'C', 'H', 'N'}};
  for (const auto& known : kFourChannels) {
    int same = 0;
    while (same < kSignatureBytes && signature[same] == known[same]) {
      ++same;
    }
    if (same == kSignatureBytes) {
      return true;
    }
  }
  return false;
}

// The patterns stored: one more than the highest entry of the whole order table.
constexpr uint32_t StoredPatterns(const uint8_t* order_table) {
  uint8_t highest = 0;
  for (int i = 0; i < kOrderEntries; ++i) {
    highest = order_table[i] > highest ? order_table[i] : highest;
  }
  return highest + 1u;
}

// One note of one channel in a pattern row. In its four bytes:
//   byte 0  bits 7-4 instrument high nibble, bits 3-0 period bits 11-8
//   byte 1  period bits 7-0
//   byte 2  bits 7-4 instrument low nibble, bits 3-0 effect
//   byte 3  effect parameter
struct Cell {
  uint16_t period = 0;     // 0: no new note
  uint8_t instrument = 0;  // 1-31; 0 keeps the channel's instrument
  uint8_t effect = 0;      // 0x0-0xF
  uint8_t parameter = 0;

  static constexpr Cell Unpack(const uint8_t* bytes) {
    return Cell{.period = static_cast<uint16_t>(((bytes[0] & 0x0F) << 8) | bytes[1]),
                .instrument = static_cast<uint8_t>((bytes[0] & 0xF0) | (bytes[2] >> 4)),
                .effect = static_cast<uint8_t>(bytes[2] & 0x0F),
                .parameter = bytes[3]};
  }
  constexpr void PackInto(uint8_t* bytes) const {
    bytes[0] = static_cast<uint8_t>((instrument & 0xF0) | ((period >> 8) & 0x0F));
    bytes[1] = static_cast<uint8_t>(period & 0xFF);
    bytes[2] = static_cast<uint8_t>(((instrument & 0x0F) << 4) | (effect & 0x0F));
    bytes[3] = parameter;
  }

  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

// Every bit of a cell survives packing and unpacking.
static_assert([] {
  constexpr Cell kFull{.period = 0xFFF, .instrument = 0x1F, .effect = 0xF, .parameter = 0xFF};
  constexpr Cell kMixed{.period = 0x356, .instrument = 0x12, .effect = 0xB, .parameter = 9};
  uint8_t bytes[kCellBytes] = {};
  kFull.PackInto(bytes);
  const bool full = Cell::Unpack(bytes) == kFull;
  kMixed.PackInto(bytes);
  return full && Cell::Unpack(bytes) == kMixed;
}());

// Amiga periods of notes C-1 to B-3 at finetune 0, lowest note first.
constexpr int kOctaves = 3;
constexpr uint16_t kPeriods[12 * kOctaves] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

// Index into kPeriods of a note: octave 1-3, semitone 0 (C) to 11 (B).
constexpr int NoteIndex(int octave, int semitone) {
  return (octave - 1) * 12 + semitone;
}

// The Amiga's PAL colour clock over two: a sample played at period p advances
// kPaulaClockHz / p bytes a second.
constexpr double kPaulaClockHz = 3546895.0;

constexpr double PlaybackRateHz(uint16_t period) {
  return kPaulaClockHz / period;
}

}  // namespace module_format
