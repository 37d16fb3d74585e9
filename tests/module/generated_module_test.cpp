// The module that make_module writes, read back byte by byte as the show's layout lays it
// out, and played by a replayer.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/module_format.h"
#include "tools/show_module.h"

namespace {

// Runs the module generator as a separate process, reads its output back into memory, and checks
// it in two ways: against fixed byte offsets, and by letting libopenmpt parse and render it. The
// fixture tests share one generated copy, made once for the suite, while the generator tests at
// the end run the program themselves. Offsets come from the format headers, but sizes and counts
// are pinned here as plain numbers, so a change to the tune or its samples has to be matched in
// these expectations.
constexpr size_t kModuleBytes = 39080;
constexpr size_t kSongLengthAt = module_format::kSongLengthOffset;
constexpr size_t kRestartAt = module_format::kRestartOffset;
constexpr size_t kOrdersAt = module_format::kOrderOffset;
constexpr size_t kSignatureAt = module_format::kSignatureOffset;
constexpr size_t kPatternsAt = module_format::kPatternsOffset;
constexpr size_t kPatternBytes = module_format::kPatternBytes;
constexpr size_t kSamplesAt = show_module::kSamplesOffset;
constexpr int kUsedInstruments = show_module::kUsedInstruments;

// The process id keeps test processes running at the same time apart; within one process, callers
// must pick distinct names.
std::filesystem::path TempPath(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("bbsad_module_test_" + std::to_string(getpid()) + "_" + name);
}

// Runs the generator into a fresh file and returns what it wrote.
std::vector<uint8_t> Generate(const std::string& name) {
  const std::filesystem::path path = TempPath(name);
  // A file left by an earlier run would otherwise be read back as fresh output if the generator
  // failed to write.
  std::filesystem::remove(path);
  const std::string command = std::string("\"") + MAKE_MODULE_PATH + "\" \"" + path.string() + "\"";
  // EXPECT rather than ASSERT, because ASSERT needs a void function. After a failure with no file
  // written, the stream yields an empty vector, which callers catch by checking the size.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator stop this line from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

// Big-endian, as the format stores its words: bytes 02 11 give 0x211 = 529. Both bytes must lie
// inside the vector; nothing is checked here.
unsigned Word(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] << 8 | bytes[at + 1];
}

struct Record {
  // Keeps the full fixed-width field, zero bytes included, so it compares equal only to a string
  // of the same length.
  std::string name;
  size_t bytes = 0;
  unsigned finetune = 0;
  unsigned volume = 0;
  unsigned repeat_start_words = 0;
  unsigned repeat_length_words = 0;
};

// Takes the instrument number counted from 1, as pattern cells do, while InstrumentOffset counts
// from 0. The stored length is in words and is doubled to bytes, so 529 words become 1058; the
// repeat fields stay in words.
Record ReadRecord(const std::vector<uint8_t>& module, int instrument) {
  namespace field = module_format::Record;
  const size_t at = module_format::InstrumentOffset(instrument - 1);
  Record record;
  record.name.assign(
      module.begin() + static_cast<std::ptrdiff_t>(at),
      module.begin() + static_cast<std::ptrdiff_t>(at + module_format::kInstrumentNameBytes));
  record.bytes = 2 * Word(module, at + field::LengthWords);
  record.finetune = module[at + field::Finetune];
  record.volume = module[at + field::Volume];
  record.repeat_start_words = Word(module, at + field::RepeatStartWords);
  record.repeat_length_words = Word(module, at + field::RepeatLengthWords);
  return record;
}

class GeneratedModule : public testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new std::vector<uint8_t>(Generate("suite.mod")); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  // A fatal failure here skips the test body, so the tests can index at fixed offsets without
  // reading past a short or empty module.
  void SetUp() override { ASSERT_EQ(module_->size(), kModuleBytes); }
  static const std::vector<uint8_t>& Module() { return *module_; }

 private:
  static std::vector<uint8_t>* module_;
};

std::vector<uint8_t>* GeneratedModule::module_ = nullptr;

TEST_F(GeneratedModule, HeaderHoldsTitleSongAndSignature) {
  const std::vector<uint8_t>& module = Module();
  // If no zero is found, title_end is the end of the 20-byte field and the filler check below
  // passes on an empty range; a title may fill the field.
  const auto title_end = std::find(module.begin(), module.begin() + 20, 0);
  EXPECT_GT(title_end - module.begin(), 0) << "the song has a title";
  EXPECT_TRUE(std::all_of(title_end, module.begin() + 20, [](uint8_t b) { return b == 0; }))
      << "the title is filled up with zero bytes";

  EXPECT_EQ(module[kSongLengthAt], 20);
  EXPECT_EQ(module[kRestartAt], 0);
  std::set<int> used;
  for (size_t position = 0; position < 128; ++position) {
    const int pattern = module[kOrdersAt + position];
    if (position < 20) {
      EXPECT_LE(pattern, 5) << "position " << position;
      used.insert(pattern);
    } else {
      EXPECT_EQ(pattern, 0) << "unused position " << position;
    }
  }
  // Together with the upper bound above, this demands that each of the six patterns is played at
  // least once.
  EXPECT_EQ(used, (std::set<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(std::string(module.begin() + kSignatureAt, module.begin() + kSignatureAt + 4), "M.K.");
}

TEST_F(GeneratedModule, NineOneShotSamplesFillTheSampleArea) {
  const std::vector<uint8_t>& module = Module();
  size_t total = 0;
  size_t smallest = SIZE_MAX;
  size_t largest = 0;
  // Samples have no offsets of their own in the file: they lie back to back in instrument order,
  // so each start is the sum of the lengths before it.
  size_t at = kSamplesAt;
  for (int instrument = 1; instrument <= kUsedInstruments; ++instrument) {
    SCOPED_TRACE("instrument " + std::to_string(instrument));
    const Record record = ReadRecord(module, instrument);
    EXPECT_NE(record.name[0], '\0') << "a used instrument is named";
    EXPECT_GE(record.bytes, 1058u);
    EXPECT_LE(record.bytes, 9356u);
    EXPECT_EQ(record.finetune, 0u);
    EXPECT_GE(record.volume, 1u);
    EXPECT_LE(record.volume, 64u);
    EXPECT_EQ(record.repeat_start_words, 0u);
    EXPECT_EQ(record.repeat_length_words, 1u) << "no loop";
    // Without a loop the first word sounds on after the sample ends: it must be silent,
    // and the sample must have faded to silence by its end.
    ASSERT_LE(at + record.bytes, module.size());
    EXPECT_EQ(module[at], 0);
    EXPECT_EQ(module[at + 1], 0);
    EXPECT_EQ(module[at + record.bytes - 1], 0);
    EXPECT_TRUE(std::any_of(module.begin() + static_cast<std::ptrdiff_t>(at),
                            module.begin() + static_cast<std::ptrdiff_t>(at + record.bytes),
                            [](uint8_t b) { return b != 0; }))
        << "the sample sounds";
    smallest = std::min(smallest, record.bytes);
    largest = std::max(largest, record.bytes);
    total += record.bytes;
    at += record.bytes;
  }
  EXPECT_EQ(smallest, 1058u);
  EXPECT_EQ(largest, 9356u);
  EXPECT_EQ(total, 31852u);
  EXPECT_EQ(kPatternsAt + 6 * kPatternBytes, kSamplesAt);
  // The samples end exactly at the end of the file: 39080 - 31852 puts their start at 7228, right
  // after the sixth pattern.
  EXPECT_EQ(kSamplesAt + total, kModuleBytes);
}

TEST_F(GeneratedModule, InstrumentsTenToThirtyOneAreEmpty) {
  for (int instrument = kUsedInstruments + 1; instrument <= 31; ++instrument) {
    SCOPED_TRACE("instrument " + std::to_string(instrument));
    const Record record = ReadRecord(Module(), instrument);
    EXPECT_EQ(record.name, std::string(module_format::kInstrumentNameBytes, '\0'));
    EXPECT_EQ(record.bytes, 0u);
    EXPECT_EQ(record.finetune, 0u);
    EXPECT_EQ(record.volume, 0u);
    EXPECT_EQ(record.repeat_start_words, 0u);
    // Even an empty slot has a repeat length of one word, the format's way of saying there is no
    // loop.
    EXPECT_EQ(record.repeat_length_words, 1u);
  }
}

// Every note names one of the nine instruments and a period of the three-octave table:
// within a few cents of equal temperament from 856 at C-1, where the next semitone is 100
// cents away.
bool IsTablePeriod(unsigned period) {
  // The tolerance has to absorb rounding to whole periods, which weighs most on the highest notes:
  // semitone 35 is 113.36, so 113 is about 5.5 cents off and passes, while 112 is about 21 cents
  // off and fails.
  for (int semitone = 0; semitone < 36; ++semitone) {
    const double tempered = 856.0 / std::pow(2.0, semitone / 12.0);
    if (std::abs(1200.0 * std::log2(period / tempered)) < 8.0) {
      return true;
    }
  }
  return false;
}

TEST_F(GeneratedModule, NotesUseTheNineInstrumentsAndTablePeriods) {
  const std::vector<uint8_t>& module = Module();
  std::set<unsigned> instruments_played;
  for (size_t at = kPatternsAt; at < kSamplesAt; at += 4) {
    // A cell is four bytes, with the instrument number split across the high nibbles of bytes 0
    // and 2 and a 12-bit period between them. Bytes 03 58 10 00 give instrument 1 and period 0x358
    // = 856.
    const unsigned instrument = (module[at] & 0xF0) | module[at + 2] >> 4;
    const unsigned period = (module[at] & 0x0F) << 8 | module[at + 1];
    SCOPED_TRACE("cell at " + std::to_string(at));
    EXPECT_LE(instrument, static_cast<unsigned>(kUsedInstruments));
    // Works both ways: a note without an instrument fails, and so does an instrument without a
    // note.
    EXPECT_EQ(instrument == 0, period == 0) << "a note always names its instrument";
    if (period != 0) {
      EXPECT_TRUE(IsTablePeriod(period)) << "period " << period;
      instruments_played.insert(instrument);
    }
  }
  EXPECT_EQ(instruments_played.size(), static_cast<size_t>(kUsedInstruments))
      << "every instrument is played";
}

TEST_F(GeneratedModule, ReplayerReadsTheSongAndPlaysItWithoutGapsOrClipping) {
  const std::vector<uint8_t>& bytes = Module();
  std::ostringstream log;
  openmpt::module module(bytes, log);
  EXPECT_EQ(module.get_num_channels(), 4);
  EXPECT_EQ(module.get_num_orders(), 20);
  EXPECT_EQ(module.get_num_patterns(), 6);
  // The replayer counts all 31 sample slots; nine of them hold the tune's instruments.
  const std::vector<std::string> names = module.get_sample_names();
  ASSERT_EQ(names.size(), 31u);
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& n) { return !n.empty(); }),
            kUsedInstruments);
  // c_str() cuts the fixed-width field at its first zero byte, to compare with the replayer's
  // shorter string.
  EXPECT_EQ(names[kUsedInstruments - 1], ReadRecord(bytes, kUsedInstruments).name.c_str());
  // Twenty positions of 64 rows, six ticks of 20 ms a row, and nothing that cuts a
  // pattern short or jumps.
  const double duration_s = module.get_duration_seconds();
  ASSERT_TRUE(std::isfinite(duration_s));
  // 153.6 seconds. One row lasts 0.12 s, so a single skipped or added row already exceeds the
  // tolerance.
  EXPECT_NEAR(duration_s, 20 * 64 * 6 * 0.02, 0.01);

  // Twice through, as the show's output renders it, which repeats the song from its first
  // position: never louder than full scale, and never a silent stretch, the return to
  // the start included.
  constexpr int32_t kRateHz = 11000;
  // One repeat after the first pass, hence twice the duration below.
  module.set_repeat_count(1);
  // Length 1 turns interpolation off, and ramping strength 0 removes the smoothing of volume
  // changes, so the raw sample steps reach the mix.
  module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
  std::vector<float> mix;
  std::vector<float> block(4096);
  // read returns the frames it rendered and 0 at the song's end; the last block may be partly
  // filled, so only count values are kept.
  while (size_t count = module.read(kRateHz, block.size(), block.data())) {
    mix.insert(mix.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
  }
  ASSERT_NEAR(static_cast<double>(mix.size()) / kRateHz, 2 * duration_s, 0.1);
  float peak = 0.0f;
  for (const float x : mix) {
    peak = std::max(peak, std::abs(x));
  }
  // Float output is not clipped by the replayer, so an overload would show up as a peak above 1.0.
  EXPECT_LT(peak, 0.9f);
  // A quarter second, 2750 samples, judged by its RMS level. Windows do not overlap, and an
  // incomplete one at the end is left out.
  constexpr size_t kWindow = kRateHz / 4;
  for (size_t start = 0; start + kWindow <= mix.size(); start += kWindow) {
    double energy = 0.0;
    for (size_t i = start; i < start + kWindow; ++i) {
      energy += static_cast<double>(mix[i]) * mix[i];
    }
    EXPECT_GT(std::sqrt(energy / kWindow), 0.01)
        << "quiet at " << static_cast<double>(start) / kRateHz << " s";
  }
}

TEST(ModuleGenerator, WritesTheSameBytesEveryTime) {
  const std::vector<uint8_t> first = Generate("first.mod");
  const std::vector<uint8_t> second = Generate("second.mod");
  // Without this, two failed runs would compare equal as empty vectors.
  ASSERT_EQ(first.size(), kModuleBytes);
  EXPECT_TRUE(first == second);
}

TEST(ModuleGenerator, FailsWhenItCannotWriteItsOutput) {
  // The parent directory is not created, so opening the output file has to fail, and the generator
  // must report that through its exit status.
  const std::filesystem::path missing = TempPath("no_such_directory") / "out.mod";
  const std::string command =
      std::string("\"") + MAKE_MODULE_PATH + "\" \"" + missing.string() + "\" 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
