/*
 * Lays a module out as one flat byte image. Write has CheckShape refuse a module whose counts or
 * sizes do not fit, then zeroes the buffer, puts header fields at fixed offsets and appends
 * pattern cells and samples through one running offset. The copying steps check no bounds
 * themselves, so they rely on CheckShape having passed first. Every refusal leaves its reason in
 * `error`.
 */
#include "tools/module_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

namespace module_writer {
namespace {

using namespace module_format;
using namespace show_module;

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  SetWord(bytes.data() + at, value);
}

// Copies no terminator: a shorter text is followed by the zeros Write has already put there, and
// one that fills its field has none.
void PutText(std::vector<uint8_t>& bytes, size_t at, const std::string& text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

bool Fail(std::string& error, std::string what) {
  error = std::move(what);
  return false;
}

bool CheckShape(const Module& module, std::string& error) {
  if (module.title.size() > kTitleBytes) {
    return Fail(error, "the title is longer than " + std::to_string(kTitleBytes) + " bytes");
  }
  if (module.instruments.size() != kUsedInstruments) {
    return Fail(error, std::to_string(module.instruments.size()) + " instruments instead of " +
                           std::to_string(kUsedInstruments));
  }
  size_t smallest = SIZE_MAX;
  size_t largest = 0;
  size_t total = 0;
  for (const Instrument& instrument : module.instruments) {
    const size_t size = instrument.sample.size();
    const std::string which = "instrument \"" + instrument.name + "\": ";
    if (instrument.name.size() > kInstrumentNameBytes) {
      return Fail(error, which + "name longer than " + std::to_string(kInstrumentNameBytes));
    }
    if (instrument.volume > kMaxVolume) {
      return Fail(error, which + "volume above " + std::to_string(kMaxVolume));
    }
    // The size must be even because the record stores it in words: 2400 bytes are written as 1200.
    if (size % 2 != 0 || size < kSmallestSampleBytes || size > kLargestSampleBytes) {
      return Fail(error, which + std::to_string(size) + " bytes: not an even size from " +
                             std::to_string(kSmallestSampleBytes) + " to " +
                             std::to_string(kLargestSampleBytes));
    }
    smallest = std::min(smallest, size);
    largest = std::max(largest, size);
    total += size;
  }
  // The loop only keeps each sample within the limits; this also demands that both limits are
  // reached. In the tune the closed hat has the 1058 bytes and the pad the 9356.
  if (smallest != kSmallestSampleBytes || largest != kLargestSampleBytes) {
    return Fail(error, "the samples must run from exactly " + std::to_string(kSmallestSampleBytes) +
                           " to exactly " + std::to_string(kLargestSampleBytes) + " bytes");
  }
  if (total != kSampleDataBytes) {
    return Fail(error, "the samples take " + std::to_string(total) + " bytes instead of " +
                           std::to_string(kSampleDataBytes));
  }
  if (module.patterns.size() != kPatterns) {
    return Fail(error, std::to_string(module.patterns.size()) + " patterns instead of " +
                           std::to_string(kPatterns));
  }
  if (module.orders.size() != kSongLength) {
    return Fail(error, std::to_string(module.orders.size()) + " song positions instead of " +
                           std::to_string(kSongLength));
  }
  // The set drops duplicates and sorts, so kPatterns distinct values with kPatterns - 1 as the
  // largest can only be the full run from 0. With six patterns, six different numbers up to 5 must
  // be 0 to 5. The size is compared first, so an empty song never reaches rbegin.
  const std::set<uint8_t> used(module.orders.begin(), module.orders.end());
  if (used.size() != kPatterns || *used.rbegin() != kPatterns - 1) {
    return Fail(error, "the song must play every pattern from 0 to " +
                           std::to_string(kPatterns - 1) + " and no other");
  }
  return true;
}

}  // namespace

bool Write(const Module& module, std::vector<uint8_t>& bytes, std::string& error) {
  if (!CheckShape(module, error)) {
    return false;
  }
  // Discards what the caller had in `bytes` and zeroes whatever is not written below. A module
  // refused by CheckShape leaves `bytes` untouched.
  bytes.assign(kModuleBytes, 0);
  PutText(bytes, kTitleOffset, module.title);
  for (int i = 0; i < kInstrumentRecords; ++i) {
    const size_t record = kInstrumentsOffset + static_cast<size_t>(i) * kInstrumentRecordBytes;
    // Set before the skip below, so that records without an instrument carry the no-repeat values
    // too.
    PutWord(bytes, record + Record::RepeatStartWords, kNoRepeatStartWords);
    PutWord(bytes, record + Record::RepeatLengthWords, kNoRepeatLengthWords);
    if (static_cast<size_t>(i) >= module.instruments.size()) {
      continue;
    }
    const Instrument& instrument = module.instruments[static_cast<size_t>(i)];
    PutText(bytes, record + Record::Name, instrument.name);
    PutWord(bytes, record + Record::LengthWords,
            static_cast<uint16_t>(instrument.sample.size() / 2));
    bytes[record + Record::Finetune] = 0;
    bytes[record + Record::Volume] = instrument.volume;
  }
  bytes[kSongLengthOffset] = static_cast<uint8_t>(module.orders.size());
  bytes[kRestartOffset] = 0;
  std::copy(module.orders.begin(), module.orders.end(), bytes.begin() + kOrderOffset);
  std::copy(std::begin(kSignature), std::end(kSignature), bytes.begin() + kSignatureOffset);

  size_t at = kPatternsOffset;
  for (const Pattern& pattern : module.patterns) {
    for (int row = 0; row < kRows; ++row) {
      // A track holds one channel's rows, but the image holds all channels of row 0, then all of
      // row 1, hence rows in the outer loop.
      for (const module_text::Track& track : pattern) {
        track[static_cast<size_t>(row)].PackInto(bytes.data() + at);
        at += kCellBytes;
      }
    }
  }
  if (at != kSamplesOffset) {
    return Fail(error, "the patterns end at " + std::to_string(at) + " instead of " +
                           std::to_string(kSamplesOffset));
  }
  for (const Instrument& instrument : module.instruments) {
    for (const int8_t value : instrument.sample) {
      // The cast keeps the bit pattern: -1 is stored as 255.
      bytes[at++] = static_cast<uint8_t>(value);
    }
  }
  if (at != kModuleBytes) {
    return Fail(error, "the module ends at " + std::to_string(at) + " instead of " +
                           std::to_string(kModuleBytes));
  }
  return true;
}

}  // namespace module_writer
