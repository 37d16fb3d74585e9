// The caller's tune from the built bbsad, over a loopback DOOR32.SYS socket: the show's own
// sound as SyncTERM's audio commands for a terminal that plays them, and nothing of it for
// one that does not.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/door/loopback.h"
#include "vpc/kit/module_renderer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace loopback;

constexpr auto kPatience = 90s;
constexpr uint32_t kRateHz = 11000;
constexpr const char* kCommand = "\x1b_SyncTERM:A;";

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

std::string Row(const Art& screen, int row) {
  std::string text;
  for (int column0 = 0; column0 < TextScreen::kColumns; ++column0) {
    text += row - 1 < screen.rows ? static_cast<char>(screen.At(row - 1, column0).character) : ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
    text.pop_back();
  }
  return text;
}

struct Command {
  std::size_t at = 0;  // where it starts among the caller's bytes
  std::string text;    // without its framing
};

std::vector<Command> Commands(const std::string& bytes) {
  std::vector<Command> commands;
  const std::string start = kCommand;
  for (std::size_t at = bytes.find(start); at != std::string::npos; at = bytes.find(start, at)) {
    const std::size_t end = bytes.find("\x1b\\", at);
    if (end == std::string::npos) {
      break;
    }
    commands.push_back({at, bytes.substr(at + start.size(), end - at - start.size())});
    at = end;
  }
  return commands;
}

std::string WithoutCommands(const std::string& bytes) {
  return WithoutSound(bytes);
}

// When the byte at `offset` reached the caller, in seconds since it started reading.
double ArrivedAt(const Received& got, std::size_t offset) {
  for (const auto& [seconds, bytes_so_far] : got.reads) {
    if (bytes_so_far > offset) {
      return seconds;
    }
  }
  return -1;
}

// The show's music as the door's kit plays it: the Sound Blaster's stream on the project's
// replayer, from the song's start.
std::vector<uint8_t> ShowSound(std::size_t samples) {
  std::ifstream file(BBSAD_MODULE_FILE, std::ios::binary);
  std::vector<uint8_t> module{std::istreambuf_iterator<char>(file), {}};
  auto renderer = ModuleRenderer::LoadOwn(std::move(module), {.device = 7, .rate_hz = kRateHz});
  std::vector<uint8_t> out(samples);
  if (renderer != nullptr) {
    renderer->Render(out.data(), out.size());
  }
  return out;
}

struct DoorCall {
  TemporaryDirectory directory;
  Listener listener;
  int caller_fd = -1;
  int board_fd = -1;
  Child door;

  explicit DoorCall(std::vector<std::string> flags) {
    caller_fd = Connect(listener.Port());
    board_fd = listener.Accept(10s);
    const fs::path drop = directory.Path() / "DOOR32.SYS";
    WriteFile(
        drop,
        "2\r\n5\r\n115200\r\nTest Board 1.0\r\n1\r\nAnn Caller\r\nann\r\n20\r\n60\r\n1\r\n3\r\n");
    std::vector<std::string> argv = {BBSAD_PROGRAM, "--door", drop.string()};
    argv.insert(argv.end(), flags.begin(), flags.end());
    door = Spawn(argv, {{board_fd, 5}}, {"TMPDIR=" + directory.Path().string()}, directory.Path());
  }
  ~DoorCall() {
    ::close(board_fd);
    if (door.pid > 0) {
      door.Wait();
    }
  }
};

// A whole call: the message, a key, the closing line; everything the caller was sent.
Received Call(DoorCall& call, Caller& caller) {
  EXPECT_TRUE(caller.ReadUntil(
      [](const std::string& bytes) { return MessageShown(WithoutCommands(bytes)); }, kPatience));
  caller.ReadUntilQuiet(300ms, 5s);
  caller.Send("x");
  EXPECT_EQ(call.door.Wait(), 0);
  call.door.pid = -1;
  caller.ReadUntilQuiet(200ms, 5s);
  return caller.Got();
}

Received Call(DoorCall& call) {
  Caller caller(call.caller_fd, call.caller_fd, false);
  return Call(call, caller);
}

TEST(CallerSound, TheShowsOwnSoundGoesAsAudioCommandsFromTheFirstFadeStepToTheStop) {
  DoorCall call({"--terminal", "cterm", "--music", "audio", "--palette", "osc4"});
  const Received got = Call(call);
  const std::vector<Command> commands = Commands(got.bytes);
  ASSERT_GE(commands.size(), 6u);

  // Blocks, each loaded then queued, until the music stops; from the key the channel fades
  // (the music goes on under the fade), and at the stop it is emptied and given its volume
  // back.
  std::vector<uint8_t> heard;
  std::size_t fade = commands.size();
  std::size_t i = 0;
  for (; i < commands.size(); ++i) {
    if (commands[i].text == "Volume;C=2;V=0;T=2000" && fade == commands.size()) {
      fade = i;
      continue;
    }
    if (commands[i].text.rfind("LoadBlob;S=251;", 0) != 0 || i + 1 == commands.size()) {
      break;
    }
    EXPECT_EQ(commands[i + 1].text, "Queue;C=2;S=251");
    const std::string wav = Unbase64(commands[i].text.substr(15));
    ASSERT_GT(wav.size(), 44u);
    ASSERT_EQ((wav.size() - 44) % 110, 0u);  // whole frames of the terminal's mixer
    heard.insert(heard.end(), wav.begin() + 44, wav.end());
    ++i;
  }
  ASSERT_LT(fade, commands.size()) << "no fade";
  // The wipe and the picture's fade-out last 2.1 s: blocks of at most 0.4 s go on under it.
  EXPECT_GE((i - fade - 1) / 2, 5u) << "the blocks stopped with the fade";
  ASSERT_EQ(commands.size() - i, 2u) << commands[i].text.substr(0, 40);
  EXPECT_EQ(commands[i].text, "Flush;C=2");
  EXPECT_EQ(commands[i + 1].text, "Volume;C=2;V=-12dB");

  // It starts with the show's first fade step and is the show's music, sample for sample
  // (a loopback line never falls behind).
  const std::size_t first_fade = got.bytes.find("\x1b]4;");
  ASSERT_NE(first_fade, std::string::npos);
  EXPECT_LT(ArrivedAt(got, commands.front().at) - ArrivedAt(got, first_fade), 0.150);
  const std::vector<uint8_t> show = ShowSound(heard.size());
  ASSERT_GT(heard.size(), kRateHz * 5);  // the fade, the strobe and the message
  std::size_t same = 0;
  while (same < heard.size() && heard[same] == show[same]) {
    ++same;
  }
  EXPECT_GE(same, kRateHz * 5) << "first difference at sample " << same;
  // The channel is emptied with the music's stop, and the closing line is the caller's.
  EXPECT_EQ(Row(Screen(WithoutCommands(got.bytes)), 1), ClosingLine());
}

// A CTerm terminal without the audio commands gets the lead voice as music strings, from
// the show's first fade step to the music's stop.
TEST(CallerSound, ACtermTerminalGetsTheMelodyAsBackgroundMusicStrings) {
  DoorCall call({"--terminal", "cterm", "--palette", "osc4"});
  const Received got = Call(call);
  std::vector<std::size_t> starts;
  for (std::size_t at = got.bytes.find("\x1b[|"); at != std::string::npos;
       at = got.bytes.find("\x1b[|", at + 1)) {
    starts.push_back(at);
    const std::size_t end = got.bytes.find('\x0e', at);
    ASSERT_NE(end, std::string::npos);
    const std::string string = got.bytes.substr(at + 3, end - at - 3);
    EXPECT_EQ(string.rfind("MB", 0), 0u) << string;
    EXPECT_LE(string.size(), 1022u);
    EXPECT_EQ(string.find_first_not_of("aAbBcCdDeEfFgGlLmMnNoOpPsStT0123456789.-+#<> "),
              std::string::npos)
        << string;
    // SO ends it; an SI after it would be drawn by a CTerm terminal as a glyph.
    EXPECT_NE(got.bytes.substr(end + 1, 1), "\x0f");
  }
  // About a string a second while the show's music plays, the first with the first fade step.
  ASSERT_GE(starts.size(), 8u);
  const std::size_t first_fade = got.bytes.find("\x1b]4;");
  ASSERT_NE(first_fade, std::string::npos);
  EXPECT_LT(ArrivedAt(got, starts.front()) - ArrivedAt(got, first_fade), 0.150);
  const std::size_t closing = got.bytes.rfind(ClosingLine().substr(0, 10));
  ASSERT_NE(closing, std::string::npos);
  EXPECT_LT(starts.back(), closing);                       // none once the music has stopped
  EXPECT_EQ(got.bytes.find(kCommand), std::string::npos);  // no audio commands: it has none
  EXPECT_EQ(Row(Screen(WithoutCommands(got.bytes)), 1), ClosingLine());
}

// SyncTERM's answers, as its terminal gives them: CTerm 1.332, and whether it decodes the
// sound's format. The door sends the sound only on a yes; on a no, the music strings.
TEST(CallerSound, TheFormatAnswerDecidesBetweenTheSoundAndTheMusicStrings) {
  for (const bool decodes : {false, true}) {
    DoorCall call({});
    Caller caller(call.caller_fd, call.caller_fd, false);
    ASSERT_TRUE(caller.ReadUntil(
        [](const std::string& bytes) { return bytes.find("\x1b[c") != std::string::npos; }, 10s));
    caller.Send("\x1b[=67;84;101;114;109;1;332c");
    ASSERT_TRUE(caller.ReadUntil(
        [](const std::string& bytes) {
          return bytes.find("\x1b_SyncTERM:Q;libsndfileFormat;1;5\x1b\\") != std::string::npos;
        },
        10s));
    caller.Send(decodes ? "\x1b[=7;101;1;5;1n" : "\x1b[=7;101;1;5;0n");
    const Received got = Call(call, caller);
    EXPECT_EQ(got.bytes.find("LoadBlob") != std::string::npos, decodes);
    EXPECT_EQ(got.bytes.find("\x1b[|MB") != std::string::npos, !decodes);
  }
}

// Terminals that asked for no sound get none: no audio command, no ANSI music.
TEST(CallerSound, ATerminalThatPlaysNoSoundGetsNoneOfIt) {
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{}, {"--terminal", "cterm", "--music", "none"}}) {
    DoorCall call(flags);
    const Received got = Call(call);
    EXPECT_EQ(got.bytes.find("\x1b_"), std::string::npos);
    EXPECT_EQ(got.bytes.find("\x1b[|"), std::string::npos);
    EXPECT_EQ(got.bytes.find('\x0e'), std::string::npos);
  }
}

}  // namespace
