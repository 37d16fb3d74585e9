// The module check: what the player kit can carry passes with its own length, everything
// else is refused naming the file and the reason.

#include "board/module_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/board/expect_refusal.h"
#include "tests/vpc/kit/module_builder.h"

namespace {

// Builds modules in memory and holds CheckModule to the facts, or the exact refusal, it gives for
// them. The base module is well formed and 3196 bytes long; the refusal cases mostly change one
// property of a copy, such as the signature, the song length, the sample lengths or the last byte.
// Cases for other formats start from empty or zeroed bytes and set just a mark at its offset.
std::vector<uint8_t> Module(const char* signature = "M.K.") {
  module_builder::Module module;
  module.instruments.push_back(module_builder::SquareWave(64));
  module.AddPattern()[0][0] = {.period = module_builder::kPeriodC2, .instrument = 1};
  // One pattern is added, yet the order also names pattern 1, so the count must follow the highest
  // number there: 1 + 1 = 2 patterns over three positions.
  module.order = {0, 0, 1};
  std::vector<uint8_t> bytes = module.Bytes();
  // Title, 31 headers of 30 bytes, two single bytes and 128 order entries come first: 20 + 930 + 2
  // + 128 = 1080. Four characters are always copied, so a shorter signature would be read past its
  // end.
  std::copy(signature, signature + 4, bytes.begin() + 1080);
  return bytes;
}

TEST(ModuleCheck, PassesEveryFourChannelSignature) {
  for (const char* signature : {"M.K.", "M!K!", "FLT4", "4CHN"}) {
    SCOPED_TRACE(signature);
    const std::vector<uint8_t> bytes = Module(signature);
    const ModuleFacts facts = CheckModule(bytes, "tune.mod");
    EXPECT_EQ(facts.signature, signature);
    EXPECT_EQ(facts.patterns, 2);
    EXPECT_EQ(facts.song_length, 3);
    EXPECT_EQ(facts.expected_bytes, 1084u + 2 * 1024 + 64);
    EXPECT_EQ(facts.expected_bytes, bytes.size());
  }
}

TEST(ModuleCheck, RefusesWithTheFileAndTheReason) {
  auto with = [](std::vector<uint8_t> bytes, std::size_t offset, const std::string& text) {
    // Growth fills the gap with zeros: "SCRM" at 44 on an empty start gives 48 bytes. Such short
    // files must still be refused by format, so the marks have to be looked at before the header's
    // length.
    if (bytes.size() < offset + text.size()) {
      bytes.resize(offset + text.size());
    }
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
  };
  std::vector<uint8_t> truncated = Module();
  truncated.pop_back();
  std::vector<uint8_t> silent_song = Module();
  // The song length follows the title and the headers: 20 + 31 * 30 = 950.
  silent_song[950] = 0;
  std::vector<uint8_t> huge = Module();
  huge[20 + 22] = 0xFF;  // instrument 1: 131,070 bytes of sample, four times over
  huge[20 + 30 + 22] = 0xFF;
  huge[20 + 60 + 22] = 0xFF;
  huge[20 + 90 + 22] = 0xFF;
  // Lengths are stored in two-byte words, hence the doubling: 3132 + 522304 = 525436 bytes. With
  // the file as long as its header promises, truncation cannot be the reason for the refusal.
  huge.resize(1084 + 2 * 1024 + 2 * (0xFF20 + 3 * 0xFF00), 0);
  struct Refusal {
    const char* name = "";
    std::vector<uint8_t> bytes;
    std::string message;
  };
  const std::string four = "; the player plays 31-instrument four-channel modules";
  const Refusal refusals[] = {
      {.name = "six channels",
       .bytes = Module("6CHN"),
       .message = "tune.mod: a module of 6 channels (\"6CHN\"); the player plays four"},
      {.name = "eight channels",
       .bytes = Module("FLT8"),
       .message = "tune.mod: a module of 8 channels (\"FLT8\"); the player plays four"},
      {.name = "sixteen channels",
       .bytes = Module("16CH"),
       .message = "tune.mod: a module of 16 channels (\"16CH\"); the player plays four"},
      {.name = "15 instruments",
       .bytes = with(std::vector<uint8_t>(2000, 0), 470, std::string(1, '\x01')),
       .message = "tune.mod: no 31-instrument signature (M.K., M!K!, FLT4 or 4CHN) at offset "
                  "1080; an old 15-instrument module, or not a module at all"},
      {.name = "truncated",
       .bytes = truncated,
       .message = "tune.mod: truncated: its header promises 3196 bytes (2 patterns and 64 bytes "
                  "of samples), the file holds 3195"},
      {.name = "too short for a header",
       .bytes = std::vector<uint8_t>(600, 0),
       .message = "tune.mod: 600 bytes is too short for a 31-instrument module's header (1084 "
                  "bytes)"},
      {.name = "no positions",
       .bytes = silent_song,
       .message = "tune.mod: the song length 0 is outside 1-128 positions"},
      {.name = "too big for DOS memory",
       .bytes = huge,
       .message = "tune.mod: 525436 bytes is more than the player can take from DOS memory "
                  "beside the show (460800 bytes)"},
      {.name = "XM",
       .bytes = with({}, 0, "Extended Module: tune"),
       .message = "tune.mod: an XM module" + four},
      {.name = "S3M", .bytes = with({}, 44, "SCRM"), .message = "tune.mod: an S3M module" + four},
      {.name = "IT", .bytes = with({}, 0, "IMPM"), .message = "tune.mod: an IT module" + four},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ExpectRefusal([&] { CheckModule(r.bytes, "tune.mod"); }, r.message);
  }
}

}  // namespace
