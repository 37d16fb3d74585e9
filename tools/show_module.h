#pragma once

// The show's own module, in the layout of formats/module_format.h: six patterns, twenty
// song positions, nine instruments with samples whose sizes lie between a fixed smallest
// and largest, 39,080 bytes in all.

#include "formats/module_format.h"

namespace show_module {

constexpr int kPatterns = 6;
constexpr int kSongLength = 20;
constexpr int kUsedInstruments = 9;
constexpr int kSmallestSampleBytes = 1058;
constexpr int kLargestSampleBytes = 9356;
constexpr int kSampleDataBytes = 31852;

constexpr int kSamplesOffset =
    module_format::kPatternsOffset + kPatterns * module_format::kPatternBytes;
constexpr int kModuleBytes = kSamplesOffset + kSampleDataBytes;

static_assert(kSamplesOffset == 7228);
static_assert(kModuleBytes == 39080);
static_assert(kSmallestSampleBytes % 2 == 0 && kLargestSampleBytes % 2 == 0);

}  // namespace show_module
