/*
 * Turns notes, square waves and song positions held in plain structs into the bytes of a module
 * file. A test fills a Module with instruments, patterns and an order, then takes the result from
 * Bytes or has WriteTo save it. Bytes lays down a fixed header first, then the patterns, then the
 * sample data in instrument order, because a reader finds samples only by adding up the lengths
 * before them.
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

namespace module_builder {

constexpr int kRows = 64;
constexpr int kChannels = 4;
constexpr int kInstruments = 31;

// Amiga periods of the middle octave used by the tests.
constexpr uint16_t kPeriodC2 = 428;
constexpr uint16_t kPeriodC3 = 214;

struct Note {
  uint16_t period = 0;     // 0: no new note
  uint8_t instrument = 0;  // 1-31, 0: none
  uint8_t effect = 0;      // 0x0-0xF
  uint8_t parameter = 0;
};

struct Instrument {
  std::vector<int8_t> data;  // even length
  uint8_t volume = 64;
  uint16_t repeat_start_words = 0;
  uint16_t repeat_length_words = 1;  // 1: no repeat
};

using Pattern = std::array<std::array<Note, kChannels>, kRows>;

// A looping square wave of `length` bytes at `amplitude`.
inline Instrument SquareWave(int length = 32, int8_t amplitude = 64) {
  Instrument instrument;
  for (int i = 0; i < length; ++i) {
    // The first half is high and the second low. An amplitude of -128 has no positive counterpart
    // in int8_t, so keep to -127 and above.
    instrument.data.push_back(i < length / 2 ? amplitude : static_cast<int8_t>(-amplitude));
  }
  instrument.repeat_start_words = 0;
  // Lengths are stored in words of two bytes: 32 bytes become 16, and the whole wave repeats.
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
    // The reference points into the vector, so the next AddPattern may invalidate it. Fill one
    // pattern before adding another.
    patterns.emplace_back();
    return patterns.back();
  }

  std::vector<uint8_t> Bytes() const {
    // 1084 bytes are the title (20), 31 records of 30, the song length and restart bytes, 128
    // positions and the four-byte signature. Whatever is not set below stays zero.
    std::vector<uint8_t> out(1084, 0);
    const std::string title = "test module";
    std::copy(title.begin(), title.end(), out.begin());
    for (int i = 0; i < kInstruments && i < static_cast<int>(instruments.size()); ++i) {
      const Instrument& instrument = instruments[i];
      uint8_t* record = out.data() + 20 + i * 30;
      const uint16_t words = static_cast<uint16_t>(instrument.data.size() / 2);
      // Words are written high byte first, as the format asks.
      record[22] = static_cast<uint8_t>(words >> 8);
      record[23] = static_cast<uint8_t>(words);
      record[25] = instrument.volume;
      record[26] = static_cast<uint8_t>(instrument.repeat_start_words >> 8);
      record[27] = static_cast<uint8_t>(instrument.repeat_start_words);
      record[28] = static_cast<uint8_t>(instrument.repeat_length_words >> 8);
      record[29] = static_cast<uint8_t>(instrument.repeat_length_words);
    }
    out[950] = static_cast<uint8_t>(order.size());
    out[951] = restart;
    // There is room for 128 positions; a longer order would run into the signature at 1080.
    std::copy(order.begin(), order.end(), out.begin() + 952);
    const std::string signature = "M.K.";
    std::copy(signature.begin(), signature.end(), out.begin() + 1080);
    // The format does not store the number of patterns; readers take the highest position plus
    // one. With order {0, 2} three patterns are written, and a pattern added but not reached by
    // that number is left out.
    const int pattern_count = order.empty() ? 1 : *std::max_element(order.begin(), order.end()) + 1;
    for (int p = 0; p < pattern_count; ++p) {
      for (int row = 0; row < kRows; ++row) {
        for (int channel = 0; channel < kChannels; ++channel) {
          Note note;
          // A position may name a pattern that was not added; it is written as empty rows.
          if (p < static_cast<int>(patterns.size())) {
            note = patterns[p][row][channel];
          }
          // The instrument number is split over two bytes around the period. Instrument 17 (0x11)
          // with period 428 (0x1AC) and no effect gives 0x11, 0xAC, 0x10, 0x00.
          out.push_back(
              static_cast<uint8_t>((note.instrument & 0xF0) | ((note.period >> 8) & 0x0F)));
          out.push_back(static_cast<uint8_t>(note.period));
          out.push_back(
              static_cast<uint8_t>(((note.instrument & 0x0F) << 4) | (note.effect & 0x0F)));
          out.push_back(note.parameter);
        }
      }
    }
    // Samples follow without gaps, so an odd length would shift those after it against the word
    // counts in the header.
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
