/*
 * Describes a module as instruments, patterns and an order list, and turns it into the bytes of a
 * file. A test fills a Module and calls Bytes, or WriteTo to get a file on disk. Bytes writes a
 * fixed header, then the patterns, then the sample data, with offsets and cell packing taken from
 * module_format. Values are not checked against the format's limits, so keeping within them is up
 * to the caller.
 */
#pragma once

// Builds small four-channel tracker modules (31 instruments, "M.K.") in memory, so that
// the player's tests control every note they hear.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/module_format.h"

namespace module_builder {

constexpr int kRows = module_format::kRows;
constexpr int kChannels = module_format::kChannels;
constexpr int kInstruments = module_format::kInstrumentRecords;

// Amiga periods of the middle octave used by the tests.
constexpr uint16_t kPeriodC2 = 428;
// Half the period of C2, which doubles the pitch and so sounds one octave higher.
constexpr uint16_t kPeriodC3 = 214;

using Note = module_format::Cell;

// The file gives sample lengths in two-byte words. With an odd length the header would count one
// byte less than Bytes writes, and later samples would be read from the wrong place.
struct Instrument {
  std::vector<int8_t> data;  // even length
  uint8_t volume = 64;
  uint16_t repeat_start_words = 0;
  uint16_t repeat_length_words = 1;  // 1: no repeat
};

using Pattern = std::array<std::array<Note, kChannels>, kRows>;

// A looping square wave of `length` bytes at `amplitude`.
inline Instrument SquareWave(int length = 32, int8_t amplitude = 64) {
  // The first half is high and the second low, and the repeat spans the whole wave: 32 bytes give
  // a repeat length of 16 words. length should be even.
  Instrument instrument;
  for (int i = 0; i < length; ++i) {
    instrument.data.push_back(i < length / 2 ? amplitude : static_cast<int8_t>(-amplitude));
  }
  instrument.repeat_start_words = 0;
  instrument.repeat_length_words = static_cast<uint16_t>(length / 2);
  return instrument;
}

struct Module {
  std::vector<Instrument> instruments;  // instrument 1 first
  std::vector<Pattern> patterns;
  std::vector<uint8_t> order;  // the song positions
  uint8_t restart = 0;

  // A fresh empty pattern, returned by index so a test can fill it.
  Pattern& AddPattern() {
    // The returned reference holds only until the next AddPattern, which may move the vector's
    // contents.
    patterns.emplace_back();
    return patterns.back();
  }

  std::vector<uint8_t> Bytes() const {
    using namespace module_format;
    // The header starts as zeros, so the rest of the title and the unused instrument records and
    // order entries need no further writing.
    std::vector<uint8_t> out(kPatternsOffset, 0);
    const std::string title = "test module";
    std::copy(title.begin(), title.end(), out.begin());
    for (int i = 0; i < kInstruments && i < static_cast<int>(instruments.size()); ++i) {
      const Instrument& instrument = instruments[i];
      uint8_t* record = out.data() + InstrumentOffset(i);
      SetWord(record + Record::LengthWords, static_cast<uint16_t>(instrument.data.size() / 2));
      record[Record::Volume] = instrument.volume;
      SetWord(record + Record::RepeatStartWords, instrument.repeat_start_words);
      SetWord(record + Record::RepeatLengthWords, instrument.repeat_length_words);
    }
    out[kSongLengthOffset] = static_cast<uint8_t>(order.size());
    out[kRestartOffset] = restart;
    std::copy(order.begin(), order.end(), out.begin() + kOrderOffset);
    std::copy(std::begin(kSignature), std::end(kSignature), out.begin() + kSignatureOffset);
    // The format stores no pattern count; it follows from the highest number in the order list. An
    // order of {0, 2} writes three patterns, any of them missing from patterns as empty ones,
    // while patterns above the highest are left out.
    const int pattern_count = order.empty() ? 1 : *std::max_element(order.begin(), order.end()) + 1;
    for (int p = 0; p < pattern_count; ++p) {
      for (int row = 0; row < kRows; ++row) {
        for (int channel = 0; channel < kChannels; ++channel) {
          const Note note =
              p < static_cast<int>(patterns.size()) ? patterns[p][row][channel] : Note{};
          // Growing may move the buffer, so the address for the cell is taken only afterwards.
          out.resize(out.size() + kCellBytes);
          note.PackInto(out.data() + out.size() - kCellBytes);
        }
      }
    }
    // Samples carry no offsets in the file and are found by adding up the lengths, so they must
    // follow the order of the records.
    for (const Instrument& instrument : instruments) {
      for (int8_t value : instrument.data) {
        out.push_back(static_cast<uint8_t>(value));
      }
    }
    return out;
  }

  void WriteTo(const std::filesystem::path& path) const {
    const std::vector<uint8_t> bytes = Bytes();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
};

}  // namespace module_builder
