#pragma once

// The 31-instrument, four-channel tracker module ("M.K."), as the show carries it.
//
// What the format does that matters here:
// - Every 16-bit number is big-endian, and sample lengths and repeat points count
//   16-bit words, so every sample has an even number of bytes.
// - A sample without a loop has repeat start 0 and repeat length 1 word: the players
//   then sound the first word again and again once the sample has run out, so that word is
//   kept at zero and a finished note falls silent.
// - A note cell is four bytes:
//     byte 0: instrument bits 4-7 | period bits 8-11
//     byte 1: period bits 0-7
//     byte 2: instrument bits 0-3 << 4 | effect
//     byte 3: effect parameter
//   Period 0 is "no new note", instrument 0 "keep the channel's instrument".
// - The number of patterns stored is one more than the highest entry of the whole
//   128-entry order table.

#include <array>
#include <cstddef>
#include <cstdint>

namespace module_format {

constexpr int kTitleBytes = 20;
constexpr int kInstrumentRecords = 31;
constexpr int kInstrumentRecordBytes = 30;
constexpr int kInstrumentNameBytes = 22;
constexpr int kOrderEntries = 128;
constexpr int kRows = 64;
constexpr int kChannels = 4;
constexpr int kCellBytes = 4;
constexpr int kPatternBytes = kRows * kChannels * kCellBytes;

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
constexpr int kPatternsOffset = kSignatureOffset + 4;
constexpr std::array<char, 4> kSignature = {'M', '.', 'K', '.'};

constexpr int kMaxVolume = 64;
constexpr uint16_t kNoRepeatStartWords = 0;
constexpr uint16_t kNoRepeatLengthWords = 1;

// The show's module: six patterns, twenty song positions, nine instruments with samples
// whose sizes lie between a fixed smallest and largest, all of it 39,080 bytes.
constexpr int kPatterns = 6;
constexpr int kSongLength = 20;
constexpr int kUsedInstruments = 9;
constexpr int kSmallestSampleBytes = 1058;
constexpr int kLargestSampleBytes = 9356;
constexpr int kSampleDataBytes = 31852;

constexpr int kSamplesOffset = kPatternsOffset + kPatterns * kPatternBytes;
constexpr int kModuleBytes = kSamplesOffset + kSampleDataBytes;

static_assert(kSongLengthOffset == 950);
static_assert(kOrderOffset == 952);
static_assert(kSignatureOffset == 1080);
static_assert(kPatternsOffset == 1084);
static_assert(kSamplesOffset == 7228);
static_assert(kModuleBytes == 39080);
static_assert(kSmallestSampleBytes % 2 == 0 && kLargestSampleBytes % 2 == 0);

// Amiga periods of notes C-1 to B-3 at finetune 0, lowest note first.
constexpr int kOctaves = 3;
constexpr std::array<uint16_t, 12 * kOctaves> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

// The Amiga's PAL colour clock over two: a sample played at period p advances
// kPaulaClockHz / p bytes a second.
constexpr double kPaulaClockHz = 3546895.0;

constexpr double PlaybackRateHz(uint16_t period) {
  return kPaulaClockHz / period;
}

// Index into kPeriods of a note: octave 1-3, semitone 0 (C) to 11 (B).
constexpr int NoteIndex(int octave, int semitone) {
  return (octave - 1) * 12 + semitone;
}

struct Cell {
  uint16_t period = 0;
  uint8_t instrument = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;

  friend bool operator==(const Cell&, const Cell&) = default;
};

constexpr std::array<uint8_t, kCellBytes> PackCell(const Cell& cell) {
  return {static_cast<uint8_t>((cell.instrument & 0xF0) | ((cell.period >> 8) & 0x0F)),
          static_cast<uint8_t>(cell.period & 0xFF),
          static_cast<uint8_t>(((cell.instrument & 0x0F) << 4) | (cell.effect & 0x0F)),
          cell.parameter};
}

}  // namespace module_format
