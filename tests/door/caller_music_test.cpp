// The tune as BBS music strings: CTerm's note lengths, the show's lead voice found in its
// module, and the strings played back as CTerm plays them, note by note against the
// module's own onsets.

#include "hosts/door/caller_music.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ShowModule() {
  std::ifstream file(BBSAD_MODULE_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

struct Heard {
  uint32_t start_ms = 0;
  int note = 0;  // -1 for a rest
};

// What CTerm makes of a string: its tempo, length, dotted and numbered notes and rests,
// each note as long as 240000 / tempo / length (360000 dotted) whole milliseconds.
struct Player {
  int tempo = 120;
  int length = 4;
  bool background = false;
  uint32_t now_ms = 0;
  std::vector<Heard> heard;

  static uint32_t Digits(const std::string& s, std::size_t& i) {
    uint32_t v = 0;
    while (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      v = v * 10 + static_cast<uint32_t>(s[++i] - '0');
    }
    return v;
  }

  void Play(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      if (c == 'M') {
        background = s[++i] == 'B' ? true : background;
      } else if (c == 'T') {
        tempo = static_cast<int>(Digits(s, i));
      } else if (c == 'L') {
        length = static_cast<int>(Digits(s, i));
      } else if (c == 'N' || c == 'P') {
        const uint32_t number = Digits(s, i);
        int len = length;
        if (c == 'P' && number != 0) {
          len = static_cast<int>(number);
        }
        const bool dotted = i + 1 < s.size() && s[i + 1] == '.';
        i += dotted ? 1 : 0;
        heard.push_back({now_ms, c == 'N' ? static_cast<int>(number) : -1});
        now_ms += static_cast<uint32_t>((dotted ? 360000 : 240000) / tempo / len);
      } else {
        ADD_FAILURE() << "CTerm would not take '" << c << "' here";
      }
    }
  }
};

TEST(CallerMusic, NoteLengthsAreCtermsWholeMilliseconds) {
  EXPECT_EQ(caller_music::LengthMs(125, 16, false), 120u);
  EXPECT_EQ(caller_music::LengthMs(125, 16, true), 180u);
  EXPECT_EQ(caller_music::LengthMs(120, 4, false), 500u);
  EXPECT_EQ(caller_music::LengthMs(255, 64, false), 14u);  // 941 / 64
  EXPECT_EQ(caller_music::LengthMs(20, 4, false), 1875u);  // tempo 32 at least
  EXPECT_EQ(caller_music::TempoForRow(120), 125);
  const caller_music::NoteLength half = caller_music::NearestLength(125, 960);
  EXPECT_EQ(half.length, 2);
  EXPECT_FALSE(half.dotted);
}

TEST(CallerMusic, TheLeadVoiceIsTheShowsMelody) {
  EXPECT_FALSE(LeadVoice({}));
  EXPECT_FALSE(LeadVoice(std::vector<uint8_t>(4000, 0)));
  const auto voice = LeadVoice(ShowModule());
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->channel, 3);  // drums, bass, chords, melody
  EXPECT_EQ(voice->row_ms, 120u);
  EXPECT_EQ(voice->song_ms, 20u * 64 * 120);
  ASSERT_FALSE(voice->notes.empty());
  // The intro's plucked A, then the theme's A, C, E: A above middle C is N33.
  EXPECT_EQ(voice->notes[0].start_ms, 0u);
  EXPECT_EQ(voice->notes[0].pitch, 33);
  const uint32_t theme_ms = 64 * 120;
  auto theme = std::find_if(voice->notes.begin(), voice->notes.end(),
                            [&](const VoiceNote& n) { return n.start_ms >= theme_ms; });
  ASSERT_NE(theme, voice->notes.end());
  EXPECT_EQ(theme->start_ms, theme_ms);
  EXPECT_EQ(theme->pitch, 33);
  EXPECT_EQ(theme[1].pitch, 36);
  EXPECT_EQ(theme[1].start_ms, theme_ms + 3 * 120);
}

// Two passes of the song and a bit, in the pieces the door sends, played back as CTerm
// would: every string is a background string of at most 1,022 characters, and every note
// starts within a few milliseconds of the module's own onset.
TEST(CallerMusic, StringsPlayTheLeadOnTheModulesOnsets) {
  const auto voice = LeadVoice(ShowModule());
  ASSERT_TRUE(voice);
  const int tempo = caller_music::TempoForRow(voice->row_ms);
  int32_t error_ms = 0;
  Player player;
  std::vector<std::string> all;
  const uint64_t end_ms = 2ull * voice->song_ms + 10'000;
  for (uint64_t from = 0; from < end_ms; from += 1'000) {
    const uint64_t to = std::min<uint64_t>(from + 1'000, end_ms);
    for (const std::string& s : caller_music::Strings(*voice, tempo, from, to, error_ms)) {
      all.push_back(s);
    }
  }
  // One piece as large as it gets: the whole song at once, split into strings.
  int32_t whole_error = 0;
  std::vector<std::string> whole =
      caller_music::Strings(*voice, tempo, 0, voice->song_ms, whole_error);
  EXPECT_GT(whole.size(), 1u);
  for (const std::vector<std::string>* strings : {&all, &whole}) {
    for (const std::string& s : *strings) {
      ASSERT_EQ(s.rfind("MB", 0), 0u) << s;
      ASSERT_LE(s.size(), caller_music::kMaxStringChars);
      const std::string framed = caller_music::Framed(s);
      EXPECT_EQ(framed.substr(0, 3), "\x1b[|");
      EXPECT_EQ(framed.back(), '\x0e');
      const std::string classic = caller_music::Framed(s, false);
      EXPECT_EQ(classic.substr(0, 4), "\x1b[MB");
      EXPECT_EQ(classic.substr(classic.size() - 2), "\x0e\x0f");
    }
  }
  for (const std::string& s : all) {
    player.Play(s);
  }
  EXPECT_TRUE(player.background);
  EXPECT_NEAR(static_cast<double>(player.now_ms), static_cast<double>(end_ms), 5);
  std::size_t matched = 0;
  std::size_t heard = 0;
  for (uint64_t pass = 0; pass * voice->song_ms < end_ms; ++pass) {
    for (const VoiceNote& note : voice->notes) {
      const uint64_t onset = pass * voice->song_ms + note.start_ms;
      if (onset >= end_ms) {
        break;
      }
      while (heard < player.heard.size() &&
             (player.heard[heard].note < 0 || player.heard[heard].start_ms + 10 < onset)) {
        ++heard;
      }
      ASSERT_LT(heard, player.heard.size()) << "no note for the onset at " << onset << " ms";
      EXPECT_NEAR(static_cast<double>(player.heard[heard].start_ms), static_cast<double>(onset), 5)
          << "note " << matched;
      EXPECT_EQ(player.heard[heard].note, note.pitch) << "at " << onset << " ms";
      ++matched;
      ++heard;
    }
  }
  EXPECT_GT(matched, 200u);
}

}  // namespace
