/*
 * Holds the mixer to the virtual PC kit's replayer by playing the same module bytes through both
 * and comparing what comes out. The modules are read from the show's file or built cell by cell
 * with Put on top of the instruments from Instruments(), then turned into bytes. PlayKit gives the
 * expected Heard and PlayMixer the actual one, and ExpectSoundsTheSame checks row starts, song end
 * and sound against fixed tolerances. Some tests also pin absolute results: the sample a song ends
 * on, exact silence, and which byte sequences Start accepts.
 */
#include "replayer/mod_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "formats/module_format.h"
#include "tests/replayer/listening.h"
#include "tests/vpc/kit/module_builder.h"

namespace {

using listening::Compare;
using listening::Heard;
using listening::PlayKit;
using listening::PlayMixer;
using listening::Settings;

// Binary mode keeps the bytes untranslated. A file that can't be opened yields an empty vector and
// no error, which is why the first test asserts that there is something in it.
std::vector<uint8_t> ShowModule() {
  std::ifstream file(BBSAD_MODULE_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Where the two first differ, as the song's place.
std::string FirstDifference(const Heard& expected, const Heard& actual) {
  // When one stream is a prefix of the other, the scan stops at the shorter length, so i is then a
  // length and not a difference.
  std::size_t i = 0;
  while (i < expected.samples.size() && i < actual.samples.size() &&
         expected.samples[i] == actual.samples[i]) {
    ++i;
  }
  std::string place = "at sample " + std::to_string(i);
  // Rows come in playing order, so the last one that starts at or before i wins. With rows
  // starting at 0, 1320 and 2640, a difference at sample 3000 is reported as the third row + 360.
  for (const listening::RowStart& row : expected.rows) {
    if (row.sample <= i) {
      place = "at sample " + std::to_string(i) + ": position " + std::to_string(row.position) +
              " row " + std::to_string(row.row) + " + " + std::to_string(i - row.sample);
    }
  }
  return place;
}

// Rows must start on the same sample, give or take one.
void ExpectSameRows(const Heard& expected, const Heard& actual) {
  // Leaves this function when the counts differ, since the loop indexes both lists with one
  // counter. The caller still goes on to compare the sound.
  ASSERT_EQ(expected.rows.size(), actual.rows.size());
  for (std::size_t i = 0; i < expected.rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected.rows[i].position, actual.rows[i].position);
    EXPECT_EQ(expected.rows[i].row, actual.rows[i].row);
    // EXPECT_NEAR works on doubles, so a row that starts one sample early gives -1 and not a huge
    // unsigned number.
    EXPECT_NEAR(expected.rows[i].sample, actual.rows[i].sample, 1.0);
  }
}

void ExpectSoundsTheSame(const Heard& expected, const Heard& actual) {
  ExpectSameRows(expected, actual);
  EXPECT_EQ(expected.ended_at, actual.ended_at);
  const listening::Comparison c = Compare(expected.samples, actual.samples);
  SCOPED_TRACE(c.Describe() + ", first differing " + FirstDifference(expected, actual));
  EXPECT_GE(c.correlation, 0.9995);
  // An RMS of 0.1 lets one sample in a hundred be off by one step, as the root of 0.01 is 0.1. The
  // share of identical samples is printed but has no limit of its own.
  EXPECT_LE(c.rms_difference, 0.1);
  EXPECT_LE(c.worst_level, 0.25);
  EXPECT_GE(c.peaks_matching, 0.99);
}

// The last six seconds or so play the song's beginning again, so state left over from the first
// pass would show as a difference.
TEST(ModMixer, PlaysTheShowsModuleAsTheKitDoesPastItsFirstLoop) {
  const std::vector<uint8_t> module = ShowModule();
  ASSERT_FALSE(module.empty());
  constexpr uint32_t kSamples = 11000 * 160;  // the song lasts about 154 s
  const Heard kit = PlayKit(module, {}, kSamples);
  const Heard mixer = PlayMixer(module, {}, kSamples);
  // Twenty patterns of 64 rows make 1280. Without this, two streams that both stopped early could
  // agree and prove little.
  ASSERT_GT(kit.rows.size(), 20u * 64u);
  ExpectSoundsTheSame(kit, mixer);
  std::printf("show's module: %s\n", Compare(kit.samples, mixer.samples).Describe().c_str());
  // The DOS drivers mix in blocks; the stream must not depend on their size.
  EXPECT_EQ(PlayMixer(module, {}, kSamples, 1000).samples, mixer.samples);
}

using module_builder::Instrument;
using module_builder::Module;
using module_builder::Note;
using module_builder::Pattern;

// Notes by name, from the format's period table.
constexpr uint16_t kC2 = module_format::kPeriods[module_format::NoteIndex(2, 0)];
constexpr uint16_t kG2 = module_format::kPeriods[module_format::NoteIndex(2, 7)];
constexpr uint16_t kC3 = module_format::kPeriods[module_format::NoteIndex(3, 0)];

// A sample that rises and falls once over its length, not looped.
Instrument Ramp(int length, uint8_t volume = 64) {
  Instrument in;
  for (int i = 0; i < length; ++i) {
    // The value climbs from 0 to 125 at the middle and falls back; taking 60 off gives -60 to 65,
    // which fits a signed byte. For length 3000, sample 750 gives 62 - 60 = 2 and sample 1500
    // gives 125 - 60 = 65.
    const int v = i < length / 2 ? i * 250 / length : (length - i) * 250 / length;
    in.data.push_back(static_cast<int8_t>(v - 60));
  }
  // The first word is silent, as is usual for one-shot samples in this format, because a player
  // may go on repeating it after the end. This needs a length of at least 2.
  in.data[0] = in.data[1] = 0;
  in.volume = volume;
  return in;
}

// A looped sample whose loop starts part of the way in.
Instrument LoopedLater() {
  Instrument in = Ramp(600, 48);
  // Loop fields count 16-bit words: bytes 200 to 299 repeat, and playing on from the start does
  // not reach the 300 bytes after them.
  in.repeat_start_words = 100;
  in.repeat_length_words = 50;
  return in;
}

// Cells number instruments from 1, so the songs below name these 1 to 4: a square wave, a long
// one-shot ramp, a ramp with a loop, and a quieter square wave. Reordering them changes what the
// hand-built songs play. Patterns and order are left for the caller.
Module Instruments() {
  Module m;
  m.instruments = {module_builder::SquareWave(32, 100), Ramp(3000), LoopedLater(),
                   module_builder::SquareWave(16, 60)};
  m.instruments[3].volume = 40;
  return m;
}

// A named piece of song. fill gets a module that already holds the four instruments and may change
// them or add more; it adds the patterns, and may leave the order empty when pattern 0 is the
// whole song.
struct EffectCase {
  const char* name;
  void (*fill)(Module&);
};

// Replaces the whole cell, so a second call for the same row and channel discards the first.
// Period 0 means no new note and instrument 0 names none. For effect 0xE the high digit of the
// parameter picks the sub-effect and the low digit is its value.
void Put(Pattern& p,
         int row,
         int channel,
         uint16_t period,
         uint8_t instrument,
         uint8_t effect = 0,
         uint8_t parameter = 0) {
  p[row][channel] =
      Note{.period = period, .instrument = instrument, .effect = effect, .parameter = parameter};
}

// In the one-pattern cases a closing 0xD break leaves the pattern early and so ends the song. Rows
// last six ticks, 0 to 5, unless a case sets another speed.
const EffectCase kEffectCases[] = {
    {"arpeggio",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       Put(p, 0, 0, kC2, 1, 0x0, 0x37);
       for (int r = 1; r < 8; ++r)
         Put(p, r, 0, 0, 0, 0x0, r % 2 ? 0x47 : 0xC3);
       // 15 semitones above C-3 lies past B-3, the top of the format's usual three octaves, so
       // this tries an arpeggio beyond the last note.
       Put(p, 8, 1, kC3, 4, 0x0, 0xFF);
       Put(p, 9, 1, 0, 0, 0x0, 0x0C);
       Put(p, 12, 0, 0, 0, 0xD, 0);
     }},
    {"slides up and down to their limits",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       Put(p, 0, 0, kC2, 1, 0x1, 0x08);
       // Slides work on five of the six ticks. From C-2, period 428, row 0 takes off 5 * 8 = 40
       // and row 1 takes 5 * 48 = 240, leaving 148; row 2 then runs into the limit and the
       // remaining rows push against it.
       for (int r = 1; r < 10; ++r)
         Put(p, r, 0, 0, 0, 0x1, 0x30);
       Put(p, 0, 1, kC3, 4, 0x2, 0x05);
       for (int r = 1; r < 14; ++r)
         Put(p, r, 1, 0, 0, 0x2, 0x40);
       Put(p, 14, 1, 0, 0, 0xE, 0x14);
       Put(p, 15, 1, 0, 0, 0xE, 0x2F);
       Put(p, 16, 0, 0, 0, 0xD, 0);
     }},
    {"tone portamento with its memory and volume slide",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       Put(p, 0, 0, kC2, 1);
       Put(p, 1, 0, kC3, 0, 0x3, 0x06);
       // Parameter 0 goes on with the speed and target that row 1 set.
       for (int r = 2; r < 6; ++r)
         Put(p, r, 0, 0, 0, 0x3, 0);
       // Effect 5 keeps sliding towards the note while its own parameter moves the volume, down by
       // 2 here and up by 2 on the next row.
       Put(p, 6, 0, kG2, 1, 0x5, 0x02);
       Put(p, 7, 0, 0, 0, 0x5, 0x20);
       Put(p, 8, 0, kC2, 0, 0x3, 0xFF);
       // E31 turns on glissando, so the portamento on row 10 moves in semitones. On this same row
       // channel 1 gets a portamento before it has played any note.
       Put(p, 9, 0, 0, 0, 0xE, 0x31);
       Put(p, 9, 1, kC3, 0, 0x3, 0x01);
       Put(p, 10, 0, kC3, 0, 0x3, 0x03);
       Put(p, 14, 0, 0, 0, 0xD, 0);
     }},
    {"vibrato in its three waveforms, with volume slide",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       Put(p, 0, 0, kC2, 1, 0x4, 0x4F);
       // A zero digit keeps the old value: 0x80 on row 2 changes the speed to 8 and leaves the
       // depth at 15.
       for (int r = 1; r < 4; ++r)
         Put(p, r, 0, 0, 0, 0x4, r == 2 ? 0x80 : 0);
       Put(p, 4, 0, 0, 0, 0xE, 0x41);
       for (int r = 5; r < 8; ++r)
         Put(p, r, 0, 0, 0, 0x4, 0x68);
       Put(p, 8, 0, kG2, 1, 0xE, 0x42);
       for (int r = 9; r < 12; ++r)
         Put(p, r, 0, 0, 0, 0x4, 0x36);
       // The low two bits pick the waveform, and adding 4 keeps its place when a new note starts.
       // 0x44 is therefore the sine again, carried on through the note on row 14.
       Put(p, 12, 0, kC2, 1, 0xE, 0x44);
       Put(p, 13, 0, 0, 0, 0x4, 0x24);
       Put(p, 14, 0, kC3, 1, 0x6, 0x04);
       Put(p, 15, 0, 0, 0, 0x6, 0x30);
       Put(p, 17, 0, 0, 0, 0xD, 0);
     }},
    {"tremolo",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       // Volume 32 is the middle of 0 to 64, which gives the tremolo room to move both ways.
       Put(p, 0, 0, kC2, 1, 0xC, 0x20);
       for (int r = 1; r < 5; ++r)
         Put(p, r, 0, 0, 0, 0x7, 0x4F);
       Put(p, 5, 0, 0, 0, 0xE, 0x71);
       for (int r = 6; r < 9; ++r)
         Put(p, r, 0, 0, 0, 0x7, 0x88);
       Put(p, 9, 0, 0, 0, 0xE, 0x72);
       for (int r = 10; r < 12; ++r)
         Put(p, r, 0, 0, 0, 0x7, 0x38);
       Put(p, 13, 0, 0, 0, 0xD, 0);
     }},
    {"sample offset, its memory and an offset past the end",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       // The parameter counts blocks of 256 bytes: 0x04 starts the 3000-byte ramp at 1024, 0x00
       // takes that offset again, and 0x20 asks for 8192, past the end.
       Put(p, 0, 0, kC2, 2, 0x9, 0x04);
       Put(p, 2, 0, kC2, 2, 0x9, 0x00);
       Put(p, 4, 0, kC2, 2, 0x9, 0x20);
       // Instrument 3 has 600 bytes and loops over 200 to 299. 0x08 asks for 2048, past the end,
       // while 0x01 on the next note starts at 256, inside the loop.
       Put(p, 6, 0, kC2, 3, 0x9, 0x08);
       Put(p, 8, 0, kC3, 3, 0x9, 0x01);
       Put(p, 10, 0, 0, 0, 0xD, 0);
     }},
    {"volume set, slid and finely slid",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       // 80 is over the maximum and counts as 64. With five sliding ticks a row, three rows of 4
       // down leave 64 - 60 = 4, and two rows of 3 up make 34.
       Put(p, 0, 0, kC2, 1, 0xC, 0x50);
       for (int r = 1; r < 4; ++r)
         Put(p, r, 0, 0, 0, 0xA, 0x04);
       for (int r = 4; r < 6; ++r)
         Put(p, r, 0, 0, 0, 0xA, 0x30);
       // With both digits set, the upward one wins in this format: 34 + 20 = 54. The fine slides
       // after it act once per row and give 46 and 49.
       Put(p, 6, 0, 0, 0, 0xA, 0x43);
       Put(p, 7, 0, 0, 0, 0xE, 0xB8);
       Put(p, 8, 0, 0, 0, 0xE, 0xA3);
       Put(p, 9, 0, 0, 0, 0xC, 0x00);
       // From 0, 5 * 15 = 75 is more than 64, so this slide has to stop at the maximum.
       Put(p, 10, 0, 0, 0, 0xA, 0xF0);
       Put(p, 11, 0, 0, 0, 0xD, 0);
     }},
    {"position jump and pattern break",
     [](Module& m) {
       Pattern& p0 = m.AddPattern();
       Put(p0, 0, 0, kC2, 1);
       // A jump names a position, not a pattern: position 2 is pattern 1 in the order below, and
       // position 1 is skipped.
       Put(p0, 3, 1, 0, 0, 0xB, 0x02);
       Pattern& p1 = m.AddPattern();
       Put(p1, 0, 0, kC3, 4);
       Put(p1, 20, 0, kG2, 4);
       // A break's parameter holds decimal digits, so 0x16 is row 16 of the next position and not
       // row 22.
       Put(p1, 21, 2, 0, 0, 0xD, 0x16);
       Pattern& p2 = m.AddPattern();
       Put(p2, 0, 0, kG2, 1);
       Put(p2, 5, 0, 0, 0, 0xB, 0x01);
       Put(p2, 5, 3, 0, 0, 0xD, 0x20);
       // The kit's replayer drops the row of a module's only row-giving breaks (a guess at
       // the tracker that wrote it); a plain break elsewhere keeps them.
       Put(p2, 9, 3, 0, 0, 0xD, 0x00);
       m.order = {0, 2, 1, 1};
     }},
    {"pattern loop, nested in time with a break",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       Put(p, 0, 0, kC2, 1);
       // E60 marks the loop's start and E62 goes back twice, so rows 1 to 3 play three times;
       // channel 2 then plays rows 4 and 5 twice. With rows 0 and 6 that makes 1 + 9 + 4 + 1 = 15
       // rows.
       Put(p, 1, 1, kC3, 4, 0xE, 0x60);
       Put(p, 2, 1, kG2, 4);
       Put(p, 3, 1, 0, 0, 0xE, 0x62);
       Put(p, 4, 2, kC2, 4, 0xE, 0x60);
       Put(p, 5, 2, 0, 0, 0xE, 0x61);
       Put(p, 6, 0, 0, 0, 0xD, 0);
     }},
    {"retrigger, note cut and note delay",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       Put(p, 0, 0, kC2, 2, 0xE, 0x92);
       Put(p, 1, 0, 0, 0, 0xE, 0x93);
       Put(p, 2, 0, kC2, 1, 0xE, 0xC3);
       Put(p, 3, 0, kC3, 1, 0xE, 0xC0);
       Put(p, 4, 0, kC2, 2, 0xE, 0xD2);
       Put(p, 5, 0, kG2, 1, 0xE, 0xD0);
       // Tick 5 is the last one of a row at speed 6, so this is the latest delay that still lets
       // the note start.
       Put(p, 6, 0, kC3, 1, 0xE, 0xD5);
       Put(p, 7, 0, 0, 0, 0xE, 0x90);
       Put(p, 9, 0, 0, 0, 0xD, 0);
     }},
    {"pattern delay",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       // EE2 holds the row for two more row lengths, three in all.
       Put(p, 0, 0, kC2, 1, 0xE, 0xE2);
       Put(p, 1, 0, kC3, 1, 0x1, 0x04);
       Put(p, 1, 1, 0, 0, 0xE, 0xE1);
       Put(p, 2, 0, kG2, 4, 0xE, 0xD3);
       Put(p, 2, 1, 0, 0, 0xE, 0xE3);
       Put(p, 3, 0, 0, 0, 0xD, 0);
       Put(p, 3, 1, 0, 0, 0xE, 0xE1);
     }},
    {"finetune from the instrument and from E5",
     [](Module& m) {
       m.instruments[0].data.resize(32);
       Pattern& p = m.AddPattern();
       Put(p, 0, 0, kC2, 1);
       // The value is a signed four-bit number in eighths of a semitone: 3 tunes up by three
       // eighths, and 0xC is -4, half a semitone down.
       Put(p, 2, 0, kC2, 1, 0xE, 0x53);
       Put(p, 4, 0, kC2, 1, 0xE, 0x5C);
       Put(p, 6, 0, kC3, 0, 0x0, 0x47);
       Put(p, 8, 0, kC2, 5);
       Put(p, 10, 0, kC3, 5, 0x4, 0x46);
       Put(p, 12, 0, 0, 0, 0xD, 0);
       Instrument tuned = module_builder::SquareWave(32, 80);
       m.instruments.push_back(tuned);
     }},
    {"speed and tempo",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       // Values below 0x20 set the ticks per row, the others the tempo, where a tick lasts 11000 *
       // 2.5 / tempo samples: about 430 at 64, 108 at 255 and 859 at 32. 0x20 on row 8 is the
       // smallest tempo.
       Put(p, 0, 0, kC2, 1, 0xF, 0x03);
       Put(p, 2, 0, kC3, 1, 0xF, 0x40);
       Put(p, 4, 0, kG2, 1, 0xF, 0xFF);
       Put(p, 6, 1, kC2, 4, 0xF, 0x01);
       Put(p, 8, 1, kC3, 4, 0xF, 0x20);
       Put(p, 9, 1, 0, 0, 0xF, 0x00);
       Put(p, 10, 0, 0, 0, 0xD, 0);
     }},
    {"sample loops, one-shot samples and an instrument without a note",
     [](Module& m) {
       Pattern& p = m.AddPattern();
       Put(p, 0, 0, kC3, 3);
       Put(p, 0, 1, kC3, 2);
       Put(p, 0, 2, kC2, 1);
       // Names an instrument without a note. The note on row 8 names no instrument and so depends
       // on this one being remembered.
       Put(p, 4, 2, 0, 4);
       Put(p, 6, 0, 0, 1);
       Put(p, 8, 2, kG2, 0);
       Put(p, 10, 2, 0, 2);
       Put(p, 16, 0, 0, 0, 0xD, 0);
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EffectCase; failures then show the case's name and not its raw bytes.
void PrintTo(const EffectCase& c, std::ostream* os) {
  *os << c.name;
}

class EffectTest : public testing::TestWithParam<EffectCase> {};

TEST_P(EffectTest, SoundsAsTheKitPlaysIt) {
  Module module = Instruments();
  GetParam().fill(module);
  if (module.order.empty()) {
    module.order = {0};
  }
  const std::vector<uint8_t> bytes = module.Bytes();
  // Mode 0 ends the song where mode 4 would loop, so the place of the end is compared along with
  // the sound.
  const Settings settings{.song_end_mode = 0};
  constexpr uint32_t kSamples = 11000 * 20;
  const Heard kit = PlayKit(bytes, settings, kSamples);
  const Heard mixer = PlayMixer(bytes, settings, kSamples);
  // ended_at equals the sample count when no end was reported, so this catches a case that is too
  // long or never ends.
  ASSERT_LT(kit.ended_at, kSamples) << "the case must end within the time it is heard";
  ExpectSoundsTheSame(kit, mixer);
  std::printf("%s: %s\n", GetParam().name, Compare(kit.samples, mixer.samples).Describe().c_str());
}

// "pattern delay" -> "PatternDelay"
std::string TestName(const testing::TestParamInfo<EffectCase>& case_info) {
  std::string name;
  for (const char* c = case_info.param.name; *c != 0; ++c) {
    // GoogleTest accepts only letters, digits and underscores in these names, so commas and
    // hyphens are dropped: "one-shot" becomes "Oneshot".
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      // The empty check comes first so that c[-1] is not read before the start of the text.
      const bool word_start = name.empty() || c[-1] == ' ';
      name += word_start ? static_cast<char>(std::toupper(*c)) : *c;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(ModMixer, EffectTest, testing::ValuesIn(kEffectCases), TestName);

// The Sound Blaster can take other rates; ones out of range are brought into it.
TEST(ModMixer, PlaysAtOtherRatesAsTheKitDoes) {
  const std::vector<uint8_t> module = ShowModule();
  for (const uint16_t rate : {4000, 8000, 11048, 22050, 44100, 1000, 60000}) {
    SCOPED_TRACE(rate);
    const Settings settings{.rate_hz = rate};
    // Ten seconds at the rate really used: 1000 is raised to 4000 and 60000 lowered to 48000.
    const uint32_t samples = 10u * (rate < 4000 ? 4000 : rate > 48000 ? 48000 : rate);
    ExpectSoundsTheSame(PlayKit(module, settings, samples), PlayMixer(module, settings, samples));
  }
}

// Three positions: the second jumps back to the first, which the song-end modes treat
// each their own way.
std::vector<uint8_t> JumpingSong() {
  Module m = Instruments();
  Pattern& first = m.AddPattern();
  Put(first, 0, 0, kC2, 1);
  Put(first, 8, 1, kG2, 4);
  Put(first, 15, 0, 0, 0, 0xD, 0);
  Pattern& second = m.AddPattern();
  Put(second, 0, 0, kC3, 2);
  Put(second, 7, 2, 0, 0, 0xB, 0x00);
  Pattern& third = m.AddPattern();
  Put(third, 0, 0, kG2, 1);
  Put(third, 3, 0, 0, 0, 0xD, 0);
  // Plays 16 rows of the first pattern, 4 of the third and 8 of the second, whose jump then leads
  // back to position 0.
  m.order = {0, 2, 1};
  return m.Bytes();
}

TEST(ModMixer, EndsTheSongAsEachSongEndModeSays) {
  const std::vector<uint8_t> song = JumpingSong();
  // Long enough for the longest mode that ends: 84 rows of 1320 samples are 110,880 of these
  // 132,000.
  constexpr uint32_t kSamples = 11000 * 12;
  for (const uint8_t mode : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const Settings settings{.song_end_mode = mode};
    const Heard kit = PlayKit(song, settings, kSamples);
    const Heard mixer = PlayMixer(song, settings, kSamples);
    ExpectSoundsTheSame(kit, mixer);
    if (mode == modmix::SongEndMode::kLoopFromStart) {
      EXPECT_EQ(mixer.ended_at, kSamples);
    } else {
      ASSERT_LT(mixer.ended_at, kSamples);
      EXPECT_TRUE(std::all_of(mixer.samples.begin() + mixer.ended_at, mixer.samples.end(),
                              [](uint8_t s) { return s == modmix::kSilence; }));
    }
  }
}

// Mode 1 plays one pattern, mode 2 all three positions without the jump back, and the end
// of song in the others comes where the jump would play the first position again.
TEST(ModMixer, SongEndModesEndWhereTheyShould) {
  const std::vector<uint8_t> song = JumpingSong();
  // Six ticks of 220 samples, as the default tempo of 125 gives 11000 * 2.5 / 125 = 220.
  constexpr uint32_t kRow = 6 * 220;
  // Mode 2 ignores the jump on row 7, so the second pattern runs its full 64 rows. Modes 0 and 3
  // stop after 28 rows, at sample 28 * 1320 = 36,960.
  const struct {
    uint8_t mode;
    uint32_t rows;
  } kCases[] = {{1, 16}, {2, 16 + 64 + 4}, {0, 16 + 4 + 8}, {3, 16 + 4 + 8}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(PlayMixer(song, {.song_end_mode = c.mode}, 11000 * 20).ended_at, c.rows * kRow);
  }
}

TEST(ModMixer, LeavesOutVolumeSlidesWithEffectOptionOne) {
  Module m = Instruments();
  Pattern& p = m.AddPattern();
  Put(p, 0, 0, kC2, 1);
  Put(p, 0, 1, kG2, 4, 0xA, 0x02);
  for (int r = 1; r < 12; ++r) {
    Put(p, r, 0, 0, 0, 0xA, 0x03);
    // Effect 6 slides the volume as part of a vibrato, so the option is tried on both kinds of
    // slide.
    Put(p, r, 1, 0, 0, 0x6, 0x01);
  }
  Put(p, 12, 0, 0, 0, 0xD, 0);
  m.order = {0};
  const std::vector<uint8_t> bytes = m.Bytes();
  constexpr uint32_t kSamples = 11000 * 3;
  const Settings without_slides{.effect_option = modmix::kEffectOptionNoVolumeSlide,
                                .song_end_mode = 0};
  const Heard mixer = PlayMixer(bytes, without_slides, kSamples);
  ExpectSoundsTheSame(PlayKit(bytes, without_slides, kSamples), mixer);
  // Shows that the option changes the sound; without this the test would also pass if both players
  // ignored it.
  EXPECT_NE(PlayMixer(bytes, {.song_end_mode = 0}, kSamples).samples, mixer.samples);
}

TEST(ModMixer, ScalesEachChannelByItsVolume) {
  Module m = Instruments();
  Pattern& p = m.AddPattern();
  for (int c = 0; c < 4; ++c) {
    Put(p, 0, c, c % 2 ? kC2 : kG2, static_cast<uint8_t>(1 + c % 2));
  }
  // Row 8 ends at 9 * 1320 = 11,880, so the song is still playing through all of the 11,000
  // samples compared.
  Put(p, 8, 0, 0, 0, 0xD, 0);
  m.order = {0};
  const std::vector<uint8_t> bytes = m.Bytes();
  constexpr uint32_t kSamples = 11000;
  for (const std::array<uint8_t, 4> volumes :
       {std::array<uint8_t, 4>{0, 128, 255, 255}, {255, 0, 128, 64}, {128, 128, 128, 128}}) {
    SCOPED_TRACE(testing::PrintToString(volumes));
    const Settings settings{.song_end_mode = 0, .volumes = volumes};
    ExpectSoundsTheSame(PlayKit(bytes, settings, kSamples), PlayMixer(bytes, settings, kSamples));
  }
  const Heard silent = PlayMixer(bytes, {.song_end_mode = 0, .volumes = {0, 0, 0, 0}}, kSamples);
  EXPECT_TRUE(std::all_of(silent.samples.begin(), silent.samples.end(),
                          [](uint8_t s) { return s == modmix::kSilence; }));
}

TEST(ModMixer, RefusesWhatIsNoPlayableFourChannelModule) {
  Module m = Instruments();
  Put(m.AddPattern(), 0, 0, kC2, 1);
  m.order = {0};
  const std::vector<uint8_t> good = m.Bytes();
  // Works on a copy, so each case differs from the good module by its own change alone.
  const auto with = [&](auto change) {
    std::vector<uint8_t> bytes = good;
    change(bytes);
    return bytes;
  };
  // The song length is at byte 950, the 128 order entries start at 952, the signature is at 1080
  // and the patterns of 1024 bytes start at 1084. Order entry 100 lies beyond the song's length of
  // 1, yet naming pattern 1 there makes the module unplayable, so unplayed entries count towards
  // the patterns a file must hold.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool playable;
  } kCases[] = {
      {"the whole module", good, true},
      {"signature M!K!", with([](auto& b) { std::copy_n("M!K!", 4, b.begin() + 1080); }), true},
      {"signature FLT4", with([](auto& b) { std::copy_n("FLT4", 4, b.begin() + 1080); }), true},
      {"signature 4CHN", with([](auto& b) { std::copy_n("4CHN", 4, b.begin() + 1080); }), true},
      {"eight channels", with([](auto& b) { std::copy_n("8CHN", 4, b.begin() + 1080); }), false},
      {"no signature", with([](auto& b) { std::fill_n(b.begin() + 1080, 4, 0); }), false},
      {"empty", {}, false},
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 1083), false},
      {"patterns cut short", std::vector<uint8_t>(good.begin(), good.begin() + 1084 + 1023), false},
      {"last sample one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
      {"an unplayed pattern missing", with([](auto& b) { b[952 + 100] = 1; }), false},
      {"song length 0", with([](auto& b) { b[950] = 0; }), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto song = std::make_unique<modmix::Song>();
    EXPECT_EQ(
        modmix::Start(*song, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 11000, 0, 4),
        c.playable);
    EXPECT_EQ(modmix::Ended(*song), !c.playable);
    // Filled with 0, the lowest level of unsigned 8-bit sound, so the check below shows that Mix
    // writes silence even for a refused song.
    std::vector<uint8_t> out(500, 0);
    modmix::Mix(*song, out.data(), static_cast<uint16_t>(out.size()));
    if (!c.playable) {
      EXPECT_TRUE(
          std::all_of(out.begin(), out.end(), [](uint8_t s) { return s == modmix::kSilence; }));
    }
  }
}

}  // namespace
