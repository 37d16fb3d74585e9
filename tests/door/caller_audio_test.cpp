// The show's sound as SyncTERM's audio commands carry it: the framing, the sound file in
// them, the terminal's answer to the format question, and the stream's blocks, lead, gaps
// and ending.

#include "hosts/door/caller_audio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string Unbase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) {
      break;
    }
    bits = bits << 6 | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  if (count == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2);
  } else if (count == 2) {
    out += static_cast<char>(bits >> 4);
  }
  return out;
}

uint32_t Le(const std::string& bytes, std::size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) {
    v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

// Every audio command in `bytes`, without its framing.
std::vector<std::string> Commands(const std::string& bytes) {
  std::vector<std::string> commands;
  const std::string start = "\x1b_SyncTERM:A;";
  for (std::size_t at = bytes.find(start); at != std::string::npos; at = bytes.find(start, at)) {
    const std::size_t end = bytes.find("\x1b\\", at);
    commands.push_back(bytes.substr(at + start.size(), end - at - start.size()));
    at = end;
  }
  return commands;
}

// The samples of every block the commands load, in order.
std::vector<uint8_t> Samples(const std::vector<std::string>& commands) {
  std::vector<uint8_t> samples;
  for (const std::string& command : commands) {
    const std::string load = "LoadBlob;S=251;";
    if (command.rfind(load, 0) == 0) {
      const std::string wav = Unbase64(command.substr(load.size()));
      samples.insert(samples.end(), wav.begin() + 44, wav.end());
    }
  }
  return samples;
}

TEST(CallerAudio, Base64IsTheStandardAlphabetWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(caller_audio::Base64(bytes), text);
  }
}

TEST(CallerAudio, ABlockIsAWavLoadedIntoTheSlotThenQueuedOnTheChannel) {
  const std::vector<uint8_t> samples = {0, 1, 127, 128, 200, 255, 7};
  const std::string bytes = caller_audio::LoadAndQueue(samples.data(), samples.size(), 11000);
  const std::string load_start = "\x1b_SyncTERM:A;LoadBlob;S=251;";
  ASSERT_EQ(bytes.rfind(load_start, 0), 0u);
  const std::size_t load_end = bytes.find("\x1b\\");
  EXPECT_EQ(bytes.substr(load_end), "\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=251\x1b\\");
  // Inside the string only what an APC string may hold.
  for (std::size_t i = 2; i < load_end; ++i) {
    EXPECT_TRUE(bytes[i] >= 0x20 && bytes[i] <= 0x7e) << i;
  }
  const std::string wav = Unbase64(bytes.substr(load_start.size(), load_end - load_start.size()));
  ASSERT_EQ(wav.size(), 44 + samples.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le(wav, 4, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le(wav, 20, 2), 1u);      // PCM
  EXPECT_EQ(Le(wav, 22, 2), 1u);      // mono
  EXPECT_EQ(Le(wav, 24, 4), 11000u);  // rate
  EXPECT_EQ(Le(wav, 34, 2), 8u);      // bits
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(Le(wav, 40, 4), samples.size());
  EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 44, wav.end()), samples);
}

TEST(CallerAudio, TheFormatAnswerIsTakenOutOfTheCallersBytes) {
  EXPECT_EQ(caller_audio::FormatQuery(), "\x1b_SyncTERM:Q;libsndfileFormat;1;5\x1b\\");
  struct Case {
    std::string bytes;
    std::optional<bool> answer;
    std::string left;
  };
  const Case cases[] = {
      {"\x1b[=7;101;1;5;1n", true, ""},
      {"x\x1b[=7;101;1;5;0ny", false, "xy"},
      {"\x1b[=7;101;1;18;1n", std::nullopt, "\x1b[=7;101;1;18;1n"},  // another format's
      {"\x1b[=7;100;1n", std::nullopt, "\x1b[=7;100;1n"},            // another question's
      {"\x1b[=7;101;1;5;2n", std::nullopt, "\x1b[=7;101;1;5;2n"},
      {"\x1b[=7;101;1;5;1", std::nullopt, "\x1b[=7;101;1;5;1"},  // cut short
      {"\x1b[=7;101;1;5\x1b[=7;101;1;5;1nq", true, "\x1b[=7;101;1;5q"},
      {"\x1b[=7;101;99999999999;5;1n", std::nullopt, "\x1b[=7;101;99999999999;5;1n"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    EXPECT_EQ(caller_audio::TakeFormatAnswer(bytes), c.answer) << c.bytes.substr(1);
    EXPECT_EQ(bytes, c.left) << c.bytes.substr(1);
  }
}

TEST(CallerAudio, BlocksMakeWholeTerminalFrames) {
  EXPECT_EQ(caller_audio::Grain(11000), 110u);
  EXPECT_EQ(caller_audio::Grain(44100), 1u);
  EXPECT_EQ(caller_audio::Grain(8000), 80u);
}

// The stream as the door's line takes it: the kit writes ahead of the clock, the line sends
// blocks as they fill, and the music's stop fades the channel, then empties it.
TEST(CallerAudio, TheStreamStartsAtOnceKeepsAheadAndFadesAtTheStop) {
  CallerAudio audio;
  std::string out;
  ASSERT_TRUE(audio.Open(11000));  // the kit's look for a sound output: nothing plays
  audio.Close();
  audio.Next(out, 0);
  EXPECT_EQ(out, "");

  ASSERT_TRUE(audio.Open(11000));
  std::vector<uint8_t> song(11000 * 2);
  for (std::size_t i = 0; i < song.size(); ++i) {
    song[i] = static_cast<uint8_t>(i * 7);
  }
  audio.Write(song.data(), 6600);  // the kit's lead, 0.6 s
  audio.Next(out, 1'000'000);
  // At once, as much as one block takes; the rest in blocks of at least a tenth of a second.
  std::vector<std::string> commands = Commands(out);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(Samples(commands).size(), 4400u);
  audio.Next(out, 1'010'000);
  EXPECT_EQ(Samples(Commands(out)).size(), 6600u);
  audio.Write(song.data() + 6600, 500);  // less than a block: it waits
  audio.Next(out, 1'050'000);
  EXPECT_EQ(Samples(Commands(out)).size(), 6600u);
  EXPECT_FALSE(audio.Urgent(1'050'000));
  EXPECT_TRUE(audio.Urgent(1'450'000));  // 0.6 s sent, 0.45 s played: it runs low
  audio.Write(song.data() + 7100, 1100);
  audio.Next(out, 1'100'000);
  const std::vector<uint8_t> sent = Samples(Commands(out));
  ASSERT_EQ(sent.size(), 8140u);  // whole grains only: 60 samples wait
  EXPECT_EQ(sent, std::vector<uint8_t>(song.begin(), song.begin() + 8140));

  // The line stalled for a second: the terminal ran dry at 0.74 s and what fell due
  // meanwhile is left out, so that it takes up the song where the show is.
  audio.Write(song.data() + 8200, 11000 * 2 - 8200);
  audio.Next(out, 2'000'000);
  const std::vector<uint8_t> resumed = Samples(Commands(out));
  ASSERT_GT(resumed.size(), sent.size());
  EXPECT_EQ(resumed[sent.size()], song[11000]);

  const std::size_t before_stop = out.size();
  audio.Close();
  audio.Next(out, 2'100'000);
  const std::string fade = "\x1b_SyncTERM:A;Volume;C=2;V=0;T=250\x1b\\";
  EXPECT_EQ(out.substr(before_stop), fade);
  audio.Next(out, 2'200'000);  // fading
  EXPECT_EQ(out.size() - before_stop, fade.size());
  audio.Next(out, 2'400'000);
  EXPECT_EQ(out.substr(before_stop + fade.size()),
            "\x1b_SyncTERM:A;Flush;C=2\x1b\\\x1b_SyncTERM:A;Volume;C=2;V=-12dB\x1b\\");
  const std::size_t ended = out.size();
  audio.End(out);
  audio.Next(out, 3'000'000);
  EXPECT_EQ(out.size(), ended);
}

// The caller's key ends the message: the channel fades over the wipe while the blocks go
// on, and the music's stop empties it at once.
TEST(CallerAudio, FromTheKeyTheSoundFadesOverTheWipeAndStopsWithTheMusic) {
  CallerAudio audio;
  std::string out;
  ASSERT_TRUE(audio.Open(11000));
  const std::vector<uint8_t> song(11000, 90);
  audio.Write(song.data(), 4400);
  audio.Next(out, 0);
  audio.MessageEnded(100'000);
  audio.Write(song.data(), 2200);
  std::string after_key;
  audio.Next(after_key, 100'000);
  std::vector<std::string> commands = Commands(after_key);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0], "Volume;C=2;V=0;T=2000");
  EXPECT_EQ(Samples(commands).size(), 2200u);  // the music plays on, fading
  audio.Write(song.data(), 2200);
  std::string more;
  audio.Next(more, 300'000);
  EXPECT_EQ(Samples(Commands(more)).size(), 2200u);  // and the fade is not sent again
  EXPECT_EQ(Commands(more).size(), 2u);
  audio.Close();
  std::string at_stop;
  audio.Next(at_stop, 2'100'000);
  EXPECT_EQ(at_stop, "\x1b_SyncTERM:A;Flush;C=2\x1b\\\x1b_SyncTERM:A;Volume;C=2;V=-12dB\x1b\\");
}

TEST(CallerAudio, ADoorEndedMidSongEmptiesTheChannelAtOnce) {
  CallerAudio audio;
  std::string out;
  ASSERT_TRUE(audio.Open(11000));
  const std::vector<uint8_t> song(2200, 100);
  audio.Write(song.data(), song.size());
  audio.Next(out, 0);
  out.clear();
  audio.End(out);
  EXPECT_EQ(out, "\x1b_SyncTERM:A;Flush;C=2\x1b\\\x1b_SyncTERM:A;Volume;C=2;V=-12dB\x1b\\");
}

}  // namespace
