// BBSAD.EXE in DOSBox, headless: whole shows watched by RUNNER.EXE, compared with the
// program's own images and texts and with the virtual PC kit's sound of the same song.
// DOSBox is slow to start, so each session runs several programs and checks much.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "pc/pc.h"
#include "screen/unscramble.h"
#include "show/screen_images.h"
#include "show/stored_texts.h"
#include "tests/dos/dosbox_session.h"
#include "vpc/kit/module_renderer.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(120);
constexpr long kKeyX = 0x2D78;
constexpr double kTickMs = 54.925;
constexpr int kMessageRow = 22;
// The show with the key typed before it starts: fade-out 63 x 20 ms, strobe 100 x 6 x 5 ms,
// one scroller frame of 100 ms, the wipe 40 x 20 ms, fade-out, fade-in 63 x 5 ms.
constexpr double kNominalShowMs = 1260 + 3000 + 100 + 800 + 1260 + 315;
// From the key to the end: half a scroller frame on average before the key is seen, the
// wipe, the fade-out and the fade-in.
constexpr double kAfterKeyMs = 50 + 800 + 1260 + 315;
constexpr double kClocksPerMs = 1193.182;

std::string Plain(const ShortString& text) {
  return std::string(reinterpret_cast<const char*>(text.Data()),
                     static_cast<std::size_t>(text.Length()));
}

std::string Message() {
  return Plain(Unscramble(kMessageFirstHalf)) + Plain(Unscramble(kMessageSecondHalf));
}

// Every row but the message row is the advert's own; the message row shows 79 characters
// of the turning message in colour 12 on the background the show started on.
void ExpectAdvertWithMessage(const DosScreen& screen, uint8_t background) {
  for (int row = 1; row <= 25; ++row) {
    if (row == kMessageRow) {
      continue;
    }
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell& cell = AdvertScreen[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
      ASSERT_EQ(screen.Character(column, row), cell.character)
          << "row " << row << " column " << column;
      ASSERT_EQ(screen.Attribute(column, row), cell.attribute)
          << "row " << row << " column " << column;
    }
  }
  // The message enters from the right, then turns round: frame f shows the stream from
  // character f. The copy may catch the program writing a frame, its start new and its rest
  // still the frame before.
  const std::string shown = screen.Row(kMessageRow).substr(0, 79);
  const std::string stream = std::string(79, ' ') + Message() + Message();
  bool found = false;
  for (std::size_t f = 1; f + 79 <= stream.size() && !found; ++f) {
    std::size_t k = 0;
    while (k < 79 && shown[k] == stream[f + k]) {
      ++k;
    }
    found = shown.compare(k, std::string::npos, stream, f - 1 + k, 79 - k) == 0;
  }
  EXPECT_TRUE(found) << "row 22: " << shown;
  for (int column = 1; column <= 79; ++column) {
    EXPECT_EQ(screen.Attribute(column, kMessageRow), (background & 0x70) | 12) << column;
  }
}

// Every vector back with its old owner, the timer at the BIOS's rate again.
void ExpectMachineGivenBack(const RunnerResult& run) {
  EXPECT_EQ(run.Value("vectors_moved"), 0);
  EXPECT_GT(run.Value("timer_count"), 30000);
}

// The user's screen as it was, with the closing line in colour 8 at the cursor's place: it
// wraps at the right edge, and its line end scrolls the screen up on the bottom row.
void ExpectUserScreenWithClosingLine(const RunnerResult& run,
                                     const std::string& closing = Plain(Unscramble(kClosingLine))) {
  const DosScreen& before = run.screens.front();
  int column = static_cast<int>(run.Value("cursor_column"));
  int row = static_cast<int>(run.Value("cursor_row"));
  const uint8_t attribute = static_cast<uint8_t>((before.Attribute(column, row) & 0x70) | 8);
  DosScreen expected = before;
  auto next_row = [&] {
    column = 1;
    if (++row > 25) {
      row = 25;
      std::copy(expected.bytes.begin() + 160, expected.bytes.end(), expected.bytes.begin());
      for (int c = 1; c <= 80; ++c) {
        expected.bytes[static_cast<std::size_t>((24 * 80 + c - 1) * 2)] = ' ';
        expected.bytes[static_cast<std::size_t>((24 * 80 + c - 1) * 2 + 1)] = attribute;
      }
    }
  };
  for (const char character : closing) {
    expected.bytes[static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2)] =
        static_cast<uint8_t>(character);
    expected.bytes[static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2 + 1)] = attribute;
    if (++column > 80) {
      next_row();
    }
  }
  next_row();
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(run.screens.back().Row(r), expected.Row(r)) << "row " << r;
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(run.screens.back().Attribute(c, r), expected.Attribute(c, r))
          << "row " << r << " column " << c;
    }
  }
}

std::vector<uint8_t> ShowModule() {
  std::ifstream in(BBSAD_MODULE_FILE, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The capture's music from its first sound: loud enough to be music, and with the strongest
// frequencies of the virtual PC kit's stream of the same device at the same song position.
void ExpectSoundLikeTheKit(const std::vector<int16_t>& capture, uint16_t device) {
  const auto onset =
      std::find_if(capture.begin(), capture.end(), [](int16_t s) { return std::abs(s) > 512; });
  ASSERT_NE(onset, capture.end()) << "the capture is silent";
  const std::size_t from = static_cast<std::size_t>(onset - capture.begin());
  const double rate = DosBoxSession::kMixerRateHz;
  const std::size_t skip = static_cast<std::size_t>(0.25 * rate);
  const std::size_t window = 16384;
  ASSERT_GT(capture.size(), from + skip + window) << "the capture ends too soon";
  std::vector<double> heard(capture.begin(), capture.end());
  double energy = 0;
  for (std::size_t i = from + skip; i < from + skip + window; ++i) {
    energy += heard[i] * heard[i];
  }
  EXPECT_GT(std::sqrt(energy / window), 300.0) << "the music is too quiet";

  auto renderer = ModuleRenderer::Load(ShowModule(), {.device = device, .rate_hz = 11000});
  ASSERT_NE(renderer, nullptr);
  std::vector<uint8_t> stream(11000 * 3);
  renderer->Render(stream.data(), stream.size());
  const std::vector<double> kit(stream.begin(), stream.end());
  const std::vector<double> ours = StrongestFrequencies(heard, from + skip, window, rate, 5);
  const std::vector<double> theirs = StrongestFrequencies(kit, skip / 2, window / 2, 11000, 5);
  ASSERT_FALSE(ours.empty());
  ASSERT_FALSE(theirs.empty());
  std::cout << "device " << device << ": strongest in DOSBox " << ours[0] << " Hz, in the kit "
            << theirs[0] << " Hz; music level " << std::sqrt(energy / window) << " RMS\n";
  auto near_one_of = [](double f, const std::vector<double>& list) {
    return std::any_of(list.begin(), list.end(),
                       [f](double g) { return std::abs(f - g) <= 0.04 * g; });
  };
  EXPECT_TRUE(near_one_of(ours[0], theirs))
      << "DOSBox's strongest " << ours[0] << " Hz, the kit's " << theirs[0];
  EXPECT_TRUE(near_one_of(theirs[0], ours))
      << "the kit's strongest " << theirs[0] << " Hz, DOSBox's " << ours[0];
}

// The loudness of `samples` from `from` in 1 ms steps: the mean distance from the middle.
std::vector<double> Envelope(const std::vector<double>& samples, std::size_t from, double rate_hz) {
  const double per_ms = rate_hz / 1000;
  double middle = 0;
  for (std::size_t i = from; i < samples.size(); ++i) {
    middle += samples[i];
  }
  middle /= static_cast<double>(samples.size() - from);
  std::vector<double> envelope;
  for (std::size_t ms = 0; from + static_cast<std::size_t>((ms + 1) * per_ms) <= samples.size();
       ++ms) {
    const auto begin = from + static_cast<std::size_t>(ms * per_ms);
    const auto end = from + static_cast<std::size_t>((ms + 1) * per_ms);
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) {
      sum += std::abs(samples[i] - middle);
    }
    envelope.push_back(sum / static_cast<double>(end - begin));
  }
  return envelope;
}

// Where, within `reach` ms either side of `centre`, the second of `window` ms of `kit` from
// `at` is best found in `heard`, to a fraction of a millisecond.
double LagMs(const std::vector<double>& heard,
             const std::vector<double>& kit,
             std::size_t at,
             std::size_t window,
             long centre,
             long reach) {
  auto correlation = [&](long lag) {
    double sum_ab = 0, sum_a = 0, sum_b = 0, sum_aa = 0, sum_bb = 0;
    for (std::size_t i = at; i < at + window; ++i) {
      const double a = heard.at(static_cast<std::size_t>(static_cast<long>(i) + lag));
      const double b = kit.at(i);
      sum_ab += a * b;
      sum_a += a;
      sum_b += b;
      sum_aa += a * a;
      sum_bb += b * b;
    }
    const double n = static_cast<double>(window);
    return (sum_ab - sum_a * sum_b / n) /
           std::sqrt((sum_aa - sum_a * sum_a / n) * (sum_bb - sum_b * sum_b / n) + 1e-9);
  };
  std::vector<double> c;
  for (long lag = centre - reach; lag <= centre + reach; ++lag) {
    c.push_back(correlation(lag));
  }
  const auto best = static_cast<std::size_t>(std::max_element(c.begin(), c.end()) - c.begin());
  double offset = 0;
  if (best > 0 && best + 1 < c.size()) {
    const double left = c[best - 1], mid = c[best], right = c[best + 1];
    const double bend = left - 2 * mid + right;
    offset = bend != 0 ? 0.5 * (left - right) / bend : 0;
  }
  return static_cast<double>(centre - reach) + static_cast<double>(best) + offset;
}

// The tune's pace against the kit's: where each half second of the kit's music, every
// quarter second from the first sound, is heard in the capture. A device that plays another
// rate than the one mixed moves each one on by the same step; the median step leaves out
// the jumps of the mixer blocks that a loaded host's DOSBox drops from its capture.
void ExpectTheKitsPace(const std::vector<int16_t>& capture, double tolerance = 0.002) {
  const auto onset =
      std::find_if(capture.begin(), capture.end(), [](int16_t s) { return std::abs(s) > 512; });
  ASSERT_NE(onset, capture.end()) << "the capture is silent";
  const std::vector<double> heard_samples(onset, capture.end());
  const std::vector<double> heard = Envelope(heard_samples, 0, DosBoxSession::kMixerRateHz);

  auto renderer =
      ModuleRenderer::Load(ShowModule(), {.device = Player::kDeviceSoundBlaster, .rate_hz = 11000});
  ASSERT_NE(renderer, nullptr);
  std::vector<uint8_t> stream(11000 * 30);
  renderer->Render(stream.data(), stream.size());
  const auto kit_onset =
      std::find_if(stream.begin(), stream.end(), [](uint8_t s) { return std::abs(s - 128) > 2; });
  ASSERT_NE(kit_onset, stream.end());
  const std::vector<double> kit_samples(kit_onset, stream.end());
  const std::vector<double> kit = Envelope(kit_samples, 0, 11000);

  constexpr std::size_t kWindowMs = 500;
  constexpr std::size_t kStepMs = 250;
  constexpr long kReachMs = 80;
  std::vector<double> lags;
  double lag = 0;
  for (std::size_t at = 1000; at + kWindowMs + 2 * kReachMs + 500 < heard.size(); at += kStepMs) {
    lag = LagMs(heard, kit, at, kWindowMs, std::lround(lag), kReachMs);
    lags.push_back(lag);
  }
  ASSERT_GE(lags.size(), 20u) << "the music is too short";
  std::vector<double> steps;
  for (std::size_t i = 1; i < lags.size(); ++i) {
    steps.push_back(lags[i] - lags[i - 1]);
  }
  std::sort(steps.begin(), steps.end());
  const double pace = 1 + steps[steps.size() / 2] / static_cast<double>(kStepMs);
  std::cout << "the tune's length against the kit's: " << pace << " (heard from " << lags.front()
            << " ms to " << lags.back() << " ms off the kit over "
            << static_cast<double>(kStepMs * (lags.size() - 1)) / 1000 << " s)\n";
  ::testing::Test::RecordProperty("tune_length_ratio", std::to_string(pace));
  EXPECT_NEAR(pace, 1.0, tolerance);
}

// With the card at 240 and BLASTER naming it behind a leading blank: the key at a chosen
// tick during the scroller. A DSP 4 card plays the rate asked for; an older one the time
// constant nearest to it.
struct CardCase {
  const char* name;
  const char* type;
};

class DosBoxSoundBlaster : public ::testing::TestWithParam<CardCase> {};

TEST_P(DosBoxSoundBlaster, ShowWithTheKeyAtATick) {
  // No PC speaker in this PC: what the capture holds, the Sound Blaster played.
  DosBoxSession session(DosBoxSession::Hardware::kSoundBlasterOnly);
  session.SoundBlasterType(GetParam().type);
  session.SoundBlasterBase("240");
  session.Command("set BLASTER= A240 I7 D1 H5 T6");
  session.Command("RUNNER SHOW BBSAD.EXE 260 200 230");
  ASSERT_TRUE(session.Run(kTimeLimit)) << session.Log();
  const RunnerResult run = session.Result("SHOW");
  ASSERT_EQ(run.Value("exec_error"), 0);
  EXPECT_EQ(run.Value("exit"), 0);
  ASSERT_EQ(run.screens.size(), 4u);
  const uint8_t background = run.screens.front().Attribute(
      static_cast<int>(run.Value("cursor_column")), static_cast<int>(run.Value("cursor_row")));
  ExpectAdvertWithMessage(run.screens[1], background);
  ExpectAdvertWithMessage(run.screens[2], background);
  EXPECT_NE(run.screens[1].Row(kMessageRow), run.screens[2].Row(kMessageRow))
      << "the message does not move";
  ExpectUserScreenWithClosingLine(run);
  ExpectMachineGivenBack(run);
  EXPECT_FALSE(fs::exists(session.Drive() / "TEMPMOD.MOD"));
  EXPECT_EQ(run.Value("keys_waiting"), 1);
  EXPECT_EQ(run.Value("first_key"), kKeyX);
  ExpectSoundLikeTheKit(session.Sound(), Player::kDeviceSoundBlaster);
  ExpectTheKitsPace(session.Sound());
  EXPECT_GT(run.Value("timer_count_at_first_copy"), 1000) << "the timer is not the BIOS's";
  std::cout << "wall time of the session " << session.WallSeconds() << " s; the show "
            << run.Value("end_tick") * kTickMs / 1000 << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Cards,
                         DosBoxSoundBlaster,
                         ::testing::Values(CardCase{"SoundBlaster16", "sb16"},
                                           CardCase{"SoundBlasterPro2", "sbpro2"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A BIOS that keeps no rows byte leaves 0 there: the run-time takes it for 25 rows, on the
// real PC as on the virtual one. The closing line's line end on the bottom row scrolls the
// screen, as on any 25-row screen.
TEST(DosBoxShow, ARowsByteOfZeroIsTwentyFiveRows) {
  DosBoxSession session;
  session.Command("set BLASTER=");
  for (int i = 0; i < 30; ++i) {
    session.Command("echo line " + std::to_string(i));
  }
  session.Command("RUNNER ROWS BBSAD.EXE r0 0");
  ASSERT_TRUE(session.Run(kTimeLimit)) << session.Log();
  const RunnerResult run = session.Result("ROWS");
  ASSERT_EQ(run.Value("exec_error"), 0);
  EXPECT_EQ(run.Value("exit"), 0);
  EXPECT_EQ(run.Value("cursor_row"), 25);
  ExpectUserScreenWithClosingLine(run);
  ExpectMachineGivenBack(run);
}

// The times a user sees, whatever the emulated processor's speed: the strobe (the pause in
// the program's video BIOS calls between the shade screen and the message), the message's
// start from the program's first call, and the show from its start to its end, the key
// typed at a tick during the message. A slow fixed count still ends the show, late.
struct CyclesCase {
  const char* name;
  const char* cycles;
  bool keeps_time;
};

class DosBoxTiming : public ::testing::TestWithParam<CyclesCase> {};

TEST_P(DosBoxTiming, StrobeMessageAndShowLastTheirTime) {
  constexpr long kKeyTick = 110;
  DosBoxSession session;
  session.Cycles(GetParam().cycles);
  session.Command("RUNNER TIME BBSAD.EXE " + std::to_string(kKeyTick));
  ASSERT_TRUE(session.Run(kTimeLimit)) << session.Log();
  const RunnerResult run = session.Result("TIME");
  ASSERT_EQ(run.Value("exec_error"), 0);
  EXPECT_EQ(run.Value("exit"), 0);
  EXPECT_EQ(run.Value("keys_waiting"), 1);
  ExpectUserScreenWithClosingLine(run);
  ExpectMachineGivenBack(run);
  EXPECT_FALSE(fs::exists(session.Drive() / "TEMPMOD.MOD"));

  const double strobe_ms = static_cast<double>(run.Value("longest_pause")) / kClocksPerMs;
  const double message_ms =
      static_cast<double>(run.Value("longest_pause_end") - run.Value("first_video_call")) /
      kClocksPerMs;
  const double show_ms = static_cast<double>(run.Value("end_tick")) * kTickMs;
  const double nominal_ms = static_cast<double>(kKeyTick) * kTickMs + kAfterKeyMs;
  std::cout << "cycles=" << GetParam().cycles << ": strobe " << strobe_ms << " ms, message at "
            << message_ms << " ms, show " << show_ms << " ms against " << nominal_ms << " ms\n";
  if (GetParam().keeps_time) {
    EXPECT_NEAR(strobe_ms, 3000, 0.03 * 3000);
    EXPECT_GE(message_ms, 1260 + 3000);
    EXPECT_NEAR(show_ms, nominal_ms, 0.03 * nominal_ms);
  } else {
    EXPECT_GE(strobe_ms, 3000);
    EXPECT_GE(show_ms, nominal_ms * 0.97);
  }
}

INSTANTIATE_TEST_SUITE_P(Cycles,
                         DosBoxTiming,
                         ::testing::Values(CyclesCase{"Auto", "auto", true},
                                           CyclesCase{"Max", "max", true},
                                           CyclesCase{"Fixed20000", "fixed 20000", true},
                                           CyclesCase{"Fixed2000", "fixed 2000", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A slow PC with the DOS prompt on the bottom row, where the shade screen's rows would each
// scroll the whole screen, and no warm-up: the shade screen comes at the fade-out's end and
// the message at its time, on either device. The fade-out starts just after the show's
// last DOS call before the strobe (its music's start); the strobe begins when the shade
// screen is up. The speaker's tune keeps the kit's pitch and pace.
struct SlowPcCase {
  const char* name;
  const char* cycles;
  bool speaker;
  bool keeps_time;
};

class DosBoxSlowPc : public ::testing::TestWithParam<SlowPcCase> {};

TEST_P(DosBoxSlowPc, ShadeScreenAndMessageOnTimeFromTheBottomRow) {
  constexpr double kFadeMs = 63 * 20;
  constexpr double kStrobeMs = 3000;
  DosBoxSession session;
  session.Cycles(GetParam().cycles);
  if (GetParam().speaker) {
    session.Command("set BLASTER=");
  }
  for (int i = 0; i < 30; ++i) {
    session.Command("echo line " + std::to_string(i));
  }
  session.Command("RUNNER SLOW BBSAD.EXE 120");
  ASSERT_TRUE(session.Run(kTimeLimit)) << session.Log();
  const RunnerResult run = session.Result("SLOW");
  ASSERT_EQ(run.Value("exec_error"), 0);
  EXPECT_EQ(run.Value("exit"), 0);
  EXPECT_EQ(run.Value("cursor_row"), 25);
  ExpectUserScreenWithClosingLine(run);
  ExpectMachineGivenBack(run);

  const long fade_start = run.Value("dos_call_before_pause");
  const long strobe_start = run.Value("longest_pause_end") - run.Value("longest_pause");
  const double black_ms = static_cast<double>(strobe_start - fade_start) / kClocksPerMs - kFadeMs;
  const double message_ms =
      static_cast<double>(run.Value("longest_pause_end") - fade_start) / kClocksPerMs;
  std::cout << "cycles=" << GetParam().cycles
            << (GetParam().speaker ? ", speaker" : ", Sound Blaster") << ": black after the fade "
            << black_ms << " ms, the message " << message_ms
            << " ms after the fade's start against " << kFadeMs + kStrobeMs << " ms\n";
  ::testing::Test::RecordProperty("black_after_fade_ms", std::to_string(black_ms));
  ::testing::Test::RecordProperty("message_ratio",
                                  std::to_string(message_ms / (kFadeMs + kStrobeMs)));
  // While the speaker drives the timer, the runner's clock moves in whole BIOS ticks.
  const double resolution_ms = GetParam().speaker ? kTickMs : 5;
  EXPECT_GE(black_ms, -resolution_ms);
  if (GetParam().keeps_time) {
    EXPECT_LT(black_ms, 300);
    EXPECT_NEAR(message_ms, kFadeMs + kStrobeMs, 0.1 * (kFadeMs + kStrobeMs));
    if (GetParam().speaker) {
      ExpectSoundLikeTheKit(session.Sound(), Player::kDevicePcSpeaker);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cycles,
    DosBoxSlowPc,
    ::testing::Values(SlowPcCase{"Fixed3000SoundBlaster", "fixed 3000", false, false},
                      SlowPcCase{"Fixed3000Speaker", "fixed 3000", true, false},
                      SlowPcCase{"Fixed8000SoundBlaster", "fixed 8000", false, true},
                      SlowPcCase{"Fixed8000Speaker", "fixed 8000", true, true},
                      SlowPcCase{"Fixed20000SoundBlaster", "fixed 20000", false, true},
                      SlowPcCase{"Fixed20000Speaker", "fixed 20000", true, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// BLASTER naming an IRQ that is not the card's (on 7): the system's own are refused, a free
// one is found silent when the card is asked for an interrupt. The card counts as absent:
// the keyboard and the clock stay the BIOS's, the show ends at its key on time, and nothing
// plays (no buffer looping for want of its interrupt).
TEST(DosBoxShow, SoundBlasterNamedOnTheWrongIrq) {
  constexpr long kKeyTick = 100;
  const std::vector<std::string> irqs = {"0", "1", "2", "5"};
  DosBoxSession session(DosBoxSession::Hardware::kSoundBlasterOnly);
  for (const std::string& irq : irqs) {
    session.Command("set BLASTER=A220 I" + irq + " D1 H5 T6");
    session.Command("RUNNER IRQ" + irq + " BBSAD.EXE " + std::to_string(kKeyTick) + " 20");
  }
  ASSERT_TRUE(session.Run(kTimeLimit)) << session.Log();
  for (const std::string& irq : irqs) {
    SCOPED_TRACE("BLASTER names IRQ " + irq);
    const RunnerResult run = session.Result("IRQ" + irq);
    ASSERT_EQ(run.Value("exec_error"), 0);
    EXPECT_EQ(run.Value("exit"), 0);
    EXPECT_EQ(run.Value("system_vectors_moved"), 0);
    EXPECT_EQ(run.Value("keys_waiting"), 1);
    EXPECT_EQ(run.Value("first_key"), kKeyX);
    ExpectUserScreenWithClosingLine(run);
    ExpectMachineGivenBack(run);
    const double nominal_ms = static_cast<double>(kKeyTick) * kTickMs + kAfterKeyMs;
    EXPECT_NEAR(static_cast<double>(run.Value("end_tick")) * kTickMs, nominal_ms,
                0.03 * nominal_ms);
  }
  const std::vector<int16_t> capture = session.Sound();
  ASSERT_FALSE(capture.empty());
  int loudest = 0;
  for (const int16_t sample : capture) {
    loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
  }
  EXPECT_LT(loudest, 256) << "the card played";
}

// The create's stop: the report with DOS's error number at the cursor (whose line end
// scrolls the screen when it is on the bottom row), and the machine given back.
void ExpectCreateRefused(const RunnerResult& run, long error) {
  char report[40];
  std::snprintf(report, sizeof report, "Runtime error %03ld at 0002:00BD.", error);
  const int row = static_cast<int>(run.Value("cursor_row"));
  const int shown_at = row == 25 ? 24 : row;
  EXPECT_EQ(run.screens.back().Row(shown_at).substr(0, std::strlen(report)), report);
  ExpectMachineGivenBack(run);
}

// bbsad-make --dos with the test board, its closing line given on the command line.
constexpr const char* kMadeClosing = "Made for DOS by bbsad-make";

int RunMake(const std::vector<std::string>& arguments) {
  std::string command = BBSAD_MAKE;
  for (const std::string& argument : arguments) {
    command += " '" + argument + "'";
  }
  command += " 2>&1";
  return std::system(command.c_str());
}

TEST(DosAdvert, MakingOneFromAProgramThatIsNotTheDosProgramIsRefused) {
  const fs::path out = fs::temp_directory_path() / "bbsad-dos-refused.exe";
  EXPECT_NE(
      RunMake({BBSAD_TEST_BOARD, "--dos", "--program", BBSAD_MODULE_FILE, "-o", out.string()}), 0);
  EXPECT_FALSE(fs::exists(out));
}

// With BLASTER unset: the PC speaker, and a key typed before the start ends the message at
// its first key test. Then a directory named TEMPMOD.MOD makes the create fail, a start-up
// without unreal mode stops, the user's own TEMPMOD.MOD is refused and kept, a DOS advert
// made by bbsad-make runs, and Ctrl-Break during the strobe leaves the show running, over a
// left-over TEMPMOD.MOD of an earlier run.
TEST(DosBoxShow, PcSpeakerShowWithTheKeyTypedFirstThenACreateFailure) {
  DosBoxSession session;
  ASSERT_EQ(RunMake({BBSAD_TEST_BOARD, "--dos", "--closing", kMadeClosing, "-o",
                     (session.Drive() / "MADE.EXE").string()}),
            0);
  const std::string notes = "my precious notes\r\n";
  std::ofstream(session.Drive() / "NOTES.TXT", std::ios::binary) << notes;
  // A left-over of an earlier run: the module's first bytes.
  const std::vector<uint8_t> module = ShowModule();
  ASSERT_GT(module.size(), 1000u);
  std::ofstream(session.Drive() / "LEFTOVER.MOD", std::ios::binary)
      .write(reinterpret_cast<const char*>(module.data()), 1000);
  session.Command("set BLASTER=");
  session.Command("RUNNER SHOW BBSAD.EXE 0 60");
  session.Command("mkdir TEMPMOD.MOD");
  session.Command("RUNNER FAIL BBSAD.EXE -");
  session.Command("RUNNER NOUNREAL NOUNREAL.EXE -");
  session.Command("rmdir TEMPMOD.MOD");
  session.Command("copy NOTES.TXT TEMPMOD.MOD");
  session.Command("RUNNER OWN BBSAD.EXE 0");
  session.Command("ren TEMPMOD.MOD KEPT.TXT");
  session.Command("RUNNER MADE MADE.EXE 0");
  session.Command("copy LEFTOVER.MOD TEMPMOD.MOD");
  session.Command("RUNNER BREAK BBSAD.EXE b40");
  ASSERT_TRUE(session.Run(kTimeLimit)) << session.Log();

  const RunnerResult show = session.Result("SHOW");
  ASSERT_EQ(show.Value("exec_error"), 0);
  EXPECT_EQ(show.Value("exit"), 0);
  EXPECT_EQ(show.Value("keys_waiting"), 1);
  EXPECT_EQ(show.Value("first_key"), kKeyX);
  ExpectUserScreenWithClosingLine(show);
  ExpectMachineGivenBack(show);
  const double show_ms = static_cast<double>(show.Value("end_tick")) * kTickMs;
  std::cout << "the show with the key typed first: " << show_ms / 1000 << " s against a nominal "
            << kNominalShowMs / 1000 << " s, ratio " << show_ms / kNominalShowMs << "\n";
  ::testing::Test::RecordProperty("show_time_ratio", std::to_string(show_ms / kNominalShowMs));
  // The Sound Blaster is there too: the timer at the sample rate shows the speaker plays.
  ExpectSoundLikeTheKit(session.Sound(), Player::kDevicePcSpeaker);
  EXPECT_LE(show.Value("timer_count_at_first_copy"), 1193182 / 11000);

  // DOS's own error number comes back as the exit code and in the report. DOSBox answers 2
  // here, where MS-DOS answers 5.
  const RunnerResult fail = session.Result("FAIL");
  ASSERT_EQ(fail.Value("exec_error"), 0);
  const long error = fail.Value("exit");
  EXPECT_TRUE(error == 2 || error == 5) << error;
  ExpectCreateRefused(fail, error);

  // The user's own TEMPMOD.MOD is refused as DOS refuses a taken name, and left as it was.
  const RunnerResult own = session.Result("OWN");
  ASSERT_EQ(own.Value("exec_error"), 0);
  EXPECT_EQ(own.Value("exit"), 80);
  ExpectCreateRefused(own, 80);
  std::ifstream kept(session.Drive() / "KEPT.TXT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), notes);

  // A start-up without the unreal-mode entry stops at the first reach outside the segment.
  const RunnerResult no_unreal = session.Result("NOUNREAL");
  EXPECT_EQ(no_unreal.Value("exit"), 2);
  bool told = false;
  for (int r = 1; r <= 25; ++r) {
    told = told || no_unreal.screens.back().Row(r).find("without unreal mode") != std::string::npos;
  }
  EXPECT_TRUE(told);
  ExpectMachineGivenBack(no_unreal);

  // A DOS advert made from the test board runs its whole show.
  const RunnerResult made = session.Result("MADE");
  ASSERT_EQ(made.Value("exec_error"), 0);
  EXPECT_EQ(made.Value("exit"), 0);
  EXPECT_EQ(made.Value("keys_waiting"), 1);
  ExpectUserScreenWithClosingLine(made, kMadeClosing);
  ExpectMachineGivenBack(made);
  EXPECT_FALSE(fs::exists(session.Drive() / "TEMPMOD.MOD"));

  // Ctrl-Break in the strobe does not end the show; the zero word the BIOS leaves in the
  // buffer is the key that ends the message, and it stays there.
  const RunnerResult broken = session.Result("BREAK");
  ASSERT_EQ(broken.Value("exec_error"), 0);
  EXPECT_EQ(broken.Value("exit"), 0);
  EXPECT_EQ(broken.Value("key_typed"), 1);
  EXPECT_EQ(broken.Value("keys_waiting"), 1);
  EXPECT_EQ(broken.Value("first_key"), 0);
  ExpectUserScreenWithClosingLine(broken);
  ExpectMachineGivenBack(broken);
  // It ran over a left-over of an earlier run, and deleted it at the end.
  EXPECT_FALSE(fs::exists(session.Drive() / "TEMPMOD.MOD"));
}

}  // namespace
