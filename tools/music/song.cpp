#include "tools/music/song.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "tools/module_text.h"
#include "tools/music/samples.h"

namespace music {
namespace {

// Instruments, numbered as the patterns use them.
constexpr uint8_t kKick = 1;
constexpr uint8_t kSnare = 2;
constexpr uint8_t kClosedHat = 3;
constexpr uint8_t kOpenHat = 4;
constexpr uint8_t kBass = 5;
constexpr uint8_t kPad = 6;
constexpr uint8_t kLead = 7;
constexpr uint8_t kPluck = 8;
constexpr uint8_t kKickAndCrash = 9;

struct InstrumentRecipe {
  std::string_view name;
  int bytes;
  uint8_t volume;
  Sample (*synthesise)(int bytes);
};

// The longest notes get the most bytes: the pad holds a chord for half a bar, the lead a
// melody note for a beat or more; a closed hat is over in a few hundredths of a second.
constexpr std::array<InstrumentRecipe, 9> kInstruments = {{
    {"kick", 2400, 64, Kick},
    {"snare", 2800, 56, Snare},
    {"closed hat", 1058, 34, ClosedHat},
    {"open hat", 1800, 30, OpenHat},
    {"bass", 3400, 50, Bass},
    {"pad", 9356, 34, Pad},
    {"lead", 5600, 54, Lead},
    {"pluck", 2200, 42, Pluck},
    {"kick and crash", 3238, 64, KickAndCrash},
}};

constexpr bool SampleSizesFit() {
  int total = 0;
  int smallest = kInstruments[0].bytes;
  int largest = kInstruments[0].bytes;
  for (const InstrumentRecipe& recipe : kInstruments) {
    if (recipe.bytes % 2 != 0 || recipe.volume > module_format::kMaxVolume) {
      return false;
    }
    total += recipe.bytes;
    smallest = std::min(smallest, recipe.bytes);
    largest = std::max(largest, recipe.bytes);
  }
  return total == show_module::kSampleDataBytes && smallest == show_module::kSmallestSampleBytes &&
         largest == show_module::kLargestSampleBytes;
}
static_assert(kInstruments.size() == show_module::kUsedInstruments);
static_assert(SampleSizesFit(), "the samples must fill the module's sample area exactly");

// Where the tonal instruments sound: C-1 on the bass is the C two octaves below middle C
// (65 Hz), on the pad one octave below, on the lead and the pluck middle C itself.

// The drum kit: the note each drum was made for, so it sounds at its own pitch.
constexpr std::array<module_text::Drum, 5> kKit = {{
    {.symbol = 'K', .note_index = kKickNote, .instrument = kKick},
    {.symbol = 'S', .note_index = kSnareNote, .instrument = kSnare},
    {.symbol = 'h', .note_index = kHatNote, .instrument = kClosedHat},
    {.symbol = 'o', .note_index = kHatNote, .instrument = kOpenHat},
    {.symbol = 'X', .note_index = kKickNote, .instrument = kKickAndCrash},
}};

struct TrackText {
  uint8_t instrument;
  std::string_view text;
};

// Channels: drums, bass, chords, melody. One line is one bar of sixteen rows.
struct PatternText {
  std::string_view name;
  std::array<TrackText, module_format::kChannels> tracks;
};

// Intro: the groove without snare or melody, a plucked figure over the chords.
// Am F C G. Row 0 sets speed 6 and tempo 125: six ticks a row, four rows a beat.
constexpr PatternText kIntro = {
    "intro",
    {{{kKick, R"(
        X/F7D . h . K . h . K . h . K . h h
        K . h . K . h . K . h . K . h h
        K . h . K . h . K . h . K . h h
        K . h . K . h . K . h . S . S S )"},
      {kBass, R"(
        A-1/F06 . . . A-1 . . . A-1 . . . A-1 . A-2 .
        F-1 . . . F-1 . . . F-1 . . . F-1 . F-2 .
        C-1 . . . C-1 . . . C-1 . . . C-1 . C-2 .
        G-1 . . . G-1 . . . G-1 . . . G-1 . B-1 . )"},
      {kPad, R"(
        Am ~ ~ ~ ~ ~ ~ ~ Am ~ ~ ~ ~ ~ ~ ~
        F  ~ ~ ~ ~ ~ ~ ~ F  ~ ~ ~ ~ ~ ~ ~
        C  ~ ~ ~ ~ ~ ~ ~ C  ~ ~ ~ ~ ~ ~ ~
        G  ~ ~ ~ ~ ~ ~ ~ G  ~ ~ ~ ~ ~ ~ ~ )"},
      {kPluck, R"(
        A-1 . C-2 . E-2 . A-1 . C-2 . E-2 . C-2 . E-2 .
        F-1 . A-1 . C-2 . F-1 . A-1 . C-2 . A-1 . C-2 .
        C-1 . E-1 . G-1 . C-1 . E-1 . G-1 . E-1 . G-1 .
        G-1 . B-1 . D-2 . G-1 . B-1 . D-2 . B-1 . D-2 . )"}}},
};

// The theme, first half. Am F C G.
constexpr PatternText kTheme = {
    "theme",
    {{{kKick, R"(
        X . h . S . h . K . h K S . h h
        K . h . S . h . K . h K S . h h
        K . h . S . h . K . h K S . h h
        K . h . S . h . K . h K S . h h )"},
      {kBass, R"(
        A-1 . A-2 . A-1 A-1 A-2 . A-1 . A-2 . A-1 A-1 A-2 .
        F-1 . F-2 . F-1 F-1 F-2 . F-1 . F-2 . F-1 F-1 F-2 .
        C-1 . C-2 . C-1 C-1 C-2 . C-1 . C-2 . C-1 C-1 C-2 .
        G-1 . G-2 . G-1 G-1 G-2 . G-1 . G-2 . B-1 . G-1 . )"},
      {kPad, R"(
        Am ~ ~ ~ ~ ~ Am ~ ~ ~ Am ~ ~ ~ ~ ~
        F  ~ ~ ~ ~ ~ F  ~ ~ ~ F  ~ ~ ~ ~ ~
        C-2/047 ~ ~ ~ ~ ~ C-2/047 ~ ~ ~ C-2/047 ~ ~ ~ ~ ~
        G  ~ ~ ~ ~ ~ G  ~ ~ ~ G  ~ ~ ~ ~ ~ )"},
      {kLead, R"(
        A-1 . . C-2 . . E-2 . . . D-2 . E-2 . . .
        F-2 . . . E-2 . D-2 . C-2 . . . A-1 . C-2 .
        G-2 . . E-2 . . C-2 . D-2 . E-2 . G-2 . E-2 .
        D-2 . . /443 ~ ~ B-1 . G-1 . . G-1/C18 . . G-1/C0C . )"}}},
};

// The theme's answer, ending in a fill. Am F C G.
constexpr PatternText kAnswer = {
    "answer",
    {{{kKick, R"(
        K . h . S . h . K . h K S . h h
        K . h . S . h . K . h K S . h h
        K . h . S . h . K . h K S . h h
        K . h . S . h S . S S . S S S S )"},
      {kBass, R"(
        A-1 . A-2 . A-1 A-1 A-2 . A-1 . A-2 . A-1 A-1 A-2 .
        F-1 . F-2 . F-1 F-1 F-2 . F-1 . F-2 . F-1 F-1 F-2 .
        C-1 . C-2 . C-1 C-1 C-2 . C-1 . C-2 . C-1 C-1 C-2 .
        G-1 . G-2 . G-1 G-1 G-2 . G-1 . G-2 . A-1 . G-1 . )"},
      {kPad, R"(
        Am ~ ~ ~ ~ ~ Am ~ ~ ~ Am ~ ~ ~ ~ ~
        F  ~ ~ ~ ~ ~ F  ~ ~ ~ F  ~ ~ ~ ~ ~
        C-2/047 ~ ~ ~ ~ ~ C-2/047 ~ ~ ~ C-2/047 ~ ~ ~ ~ ~
        G  ~ ~ ~ ~ ~ G  ~ ~ ~ G  ~ ~ ~ ~ ~ )"},
      {kLead, R"(
        A-1 . . C-2 . . E-2 . . . D-2 . E-2 . . .
        F-2 . . E-2 . . F-2 . A-2 . . . G-2 . F-2 .
        E-2 . . D-2 . . C-2 . D-2 . E-2 . G-2 . . .
        D-2 . . /443 ~ ~ D-2/C18 . B-1 . C-2 . D-2 . E-2 . )"}}},
};

// The chorus: open hats, a 3-3-2 bass and chord stabs. F G E Am.
constexpr PatternText kChorus = {
    "chorus",
    {{{kKick, R"(
        X . o . S . o K . K o . S . o .
        K . o . S . o K . K o . S . o .
        K . o . S . o K . K o . S . o .
        K . o . S . o K . K o . S S S S )"},
      {kBass, R"(
        F-1 . . F-1 . . F-2 . F-1 . . F-1 . . F-2 .
        G-1 . . G-1 . . G-2 . G-1 . . G-1 . . G-2 .
        E-1 . . E-1 . . E-2 . E-1 . . E-1 . . G#1 .
        A-1 . . A-1 . . A-2 . A-1 . . A-1 . . E-1 . )"},
      {kPad, R"(
        F  ~ ~ F  ~ ~ F  ~ F  ~ ~ F  ~ ~ F  ~
        G  ~ ~ G  ~ ~ G  ~ G  ~ ~ G  ~ ~ G  ~
        E  ~ ~ E  ~ ~ E  ~ E  ~ ~ E  ~ ~ E  ~
        Am ~ ~ Am ~ ~ Am ~ Am ~ ~ Am ~ ~ Am ~ )"},
      {kLead, R"(
        A-2 . G-2 . F-2 . E-2 . F-2 . . . C-2 . F-2 .
        G-2 . F-2 . E-2 . D-2 . B-1 . . . D-2 . G-2 .
        G#2 . . . E-2 . B-1 . E-2 . G#2 . B-2 . . .
        A-2 . . A-2/C20 . . A-2/C10 . . . . . E-2 . C-2 . )"}}},
};

// The breakdown: the drums drop out and come back, the pluck runs in sixteenths.
// Am F Dm E.
constexpr PatternText kBreakdown = {
    "breakdown",
    {{{kKick, R"(
        . . . . . . . . . . . . . . . .
        h . . . h . . . h . . . h . . .
        h . h . h . h . h . h . h . h h
        K . h . K . h . K . h . K . K K )"},
      {kBass, R"(
        A-1 . . . . . . . A-1 . . . . . . .
        F-1 . . . . . . . F-1 . . . . . . .
        D-1 . . . . . D-1 . . . D-1 . . . . .
        E-1 . . . . . E-1 . . . E-1 . E-2 . E-1 . )"},
      {kPad, R"(
        Am ~ ~ ~ ~ ~ ~ ~ Am ~ ~ ~ ~ ~ ~ ~
        F  ~ ~ ~ ~ ~ ~ ~ F  ~ ~ ~ ~ ~ ~ ~
        Dm ~ ~ ~ ~ ~ ~ ~ Dm ~ ~ ~ ~ ~ ~ ~
        E  ~ ~ ~ ~ ~ ~ ~ E  ~ ~ ~ ~ ~ ~ ~ )"},
      {kPluck, R"(
        A-1 C-2 E-2 A-2 E-2 C-2 A-1 C-2 E-2 A-2 E-2 C-2 A-1 C-2 E-2 C-2
        F-1 A-1 C-2 F-2 C-2 A-1 F-1 A-1 C-2 F-2 C-2 A-1 F-1 A-1 C-2 A-1
        D-1 F-1 A-1 D-2 A-1 F-1 D-1 F-1 A-1 D-2 A-1 F-1 D-1 F-1 A-1 F-1
        E-1 G#1 B-1 E-2 B-1 G#1 E-1 G#1 B-1 E-2 B-1 G#1 E-2 G#2 B-2 E-3 )"}}},
};

// The build: a snare roll that swells over the dominant, into the theme or the intro.
// F G E E.
constexpr PatternText kBuild = {
    "build",
    {{{kKick, R"(
        K . . . S . . . K . . . S . . .
        K . S . K . S . K . S . K . S .
        K . S/C14 . K . S/C1C . K . S/C24 . K . S/C2C .
        S/C18 S/C1C S/C20 S/C24 S/C28 S/C2C S/C30 S/C32
        S/C34 S/C36 S/C38 S/C3A S/C3C S/C3E S/C40 S/C40 )"},
      {kBass, R"(
        F-1 . F-1 . F-1 . F-1 . F-1 . F-1 . F-1 . F-1 .
        G-1 . G-1 . G-1 . G-1 . G-1 . G-1 . G-1 . G-1 .
        E-1 . E-1 . E-1 . E-1 . E-1 . E-1 . E-1 . E-1 .
        E-1 E-1 E-1 E-1 E-1 E-1 E-1 E-1 E-2 E-2 E-2 E-2 E-2 E-2 E-2 E-2 )"},
      {kPad, R"(
        F  ~ ~ ~ ~ ~ ~ ~ F  ~ ~ ~ ~ ~ ~ ~
        G  ~ ~ ~ ~ ~ ~ ~ G  ~ ~ ~ ~ ~ ~ ~
        E  ~ ~ ~ E  ~ ~ ~ E  ~ ~ ~ E  ~ ~ ~
        E  ~ E  ~ E  ~ E  ~ E  ~ E  ~ E  ~ E  ~ )"},
      {kLead, R"(
        A-2 . . A-2/C18 . . G-2 . . G-2/C18 . . F-2 . E-2 .
        G-2 . . G-2/C18 . . F-2 . . F-2/C18 . . E-2 . D-2 .
        B-1 . D-2 . E-2 . G#2 . B-1 . D-2 . E-2 . G#2 .
        B-2 . . . G#2 . . . B-2 . . . D-3 . E-3 . )"}}},
};

constexpr std::array<PatternText, show_module::kPatterns> kPatterns = {
    kIntro, kTheme, kAnswer, kChorus, kBreakdown, kBuild,
};

enum PatternNumber : uint8_t { kIntroP, kThemeP, kAnswerP, kChorusP, kBreakdownP, kBuildP };

// The song: the theme (with its answer) twice, then the chorus twice, break down and build
// back into the theme; again, with a longer breakdown; a last theme and chorus, and a
// breakdown whose closing kicks lead into the intro when the song starts over.
// clang-format off
constexpr std::array<uint8_t, show_module::kSongLength> kOrders = {
    kIntroP,
    kThemeP,     kAnswerP,    kThemeP,  kAnswerP, kChorusP, kChorusP, kBreakdownP, kBuildP,
    kThemeP,     kAnswerP,    kChorusP, kChorusP, kBreakdownP, kBreakdownP, kBuildP,
    kThemeP,     kAnswerP,    kChorusP, kBreakdownP,
};
// clang-format on

constexpr bool PlaysEveryPatternAndNoOther() {
  std::array<bool, show_module::kPatterns> played{};
  for (const uint8_t pattern : kOrders) {
    if (pattern >= show_module::kPatterns) {
      return false;
    }
    played[pattern] = true;
  }
  return std::all_of(played.begin(), played.end(), [](bool p) { return p; });
}
static_assert(PlaysEveryPatternAndNoOther());

}  // namespace

bool ComposeSong(module_writer::Module& module, std::string& error) {
  module = module_writer::Module{};
  module.title = "carrier detect";
  for (const InstrumentRecipe& recipe : kInstruments) {
    module.instruments.push_back({.name = std::string(recipe.name),
                                  .volume = recipe.volume,
                                  .sample = recipe.synthesise(recipe.bytes)});
  }
  for (const PatternText& text : kPatterns) {
    module_writer::Pattern pattern;
    for (size_t channel = 0; channel < text.tracks.size(); ++channel) {
      const TrackText& track = text.tracks[channel];
      std::string why;
      if (!module_text::ParseTrack(track.text, track.instrument, kKit, pattern[channel], why)) {
        error = "pattern \"" + std::string(text.name) + "\", channel " +
                std::to_string(channel + 1) + ": " + why;
        return false;
      }
    }
    module.patterns.push_back(pattern);
  }
  module.orders.assign(kOrders.begin(), kOrders.end());
  return true;
}

}  // namespace music
