/*
 * Plays small built modules through the machine's player kit and compares the resulting sample
 * streams. Most tests go through Capture, which writes a module file, starts it, moves the virtual
 * clock, stops the kit and reads back the WAV capture. The clock alone decides how many samples a
 * capture holds, while mixing for listeners runs on a real thread. Tests of the host's output
 * therefore poll FakeAudio, whose sample buffer is shared with that thread under a mutex. Other
 * tests cover load failures, DOS memory, device choice and the calls a program makes.
 */
#include "vpc/kit/player_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/pc.h"
#include "tests/support/test_pc.h"
#include "tests/vpc/kit/module_builder.h"
#include "vpc/kit/audio_output.h"
#include "vpc/kit/pc_speaker.h"

namespace {

using module_builder::kPeriodC2;
using module_builder::kPeriodC3;
using module_builder::Module;
using module_builder::Note;

constexpr uint32_t kRateHz = 11000;
// At the module's start speed (6 ticks of 20 ms) one row lasts 120 ms.
constexpr std::size_t kRowSamples = kRateHz * 120 / 1000;
// The midpoint of unsigned 8-bit sound. Silent compares with it and Peak measures distances from
// it.
constexpr uint8_t kSilence = 128;

// A host sound output that keeps what it is given.
class FakeAudio : public AudioOutput {
 public:
  explicit FakeAudio(bool opens = true) : opens_(opens) {}
  // Every attempt is counted, but only a successful one takes the rate and empties the buffer.
  // Samples() thus holds the latest opening alone, which matters because Init opens the output
  // once to look for it before Play opens it again.
  bool Open(uint32_t rate_hz) override {
    std::lock_guard lock(mutex_);
    ++opens_tried_;
    if (opens_) {
      ++open_count_;
      rate_hz_ = rate_hz;
      samples_.clear();
    }
    return opens_;
  }
  void Write(const uint8_t* samples, std::size_t count) override {
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), samples, samples + count);
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    ++close_count_;
  }
  // Hands back a copy made under the lock, so a test can poll and inspect it while the player's
  // thread goes on writing.
  std::vector<uint8_t> Samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  int OpensTried() const { return opens_tried_; }
  int OpenCount() const { return open_count_; }
  int CloseCount() const { return close_count_; }
  uint32_t RateHz() const { return rate_hz_; }

 private:
  mutable std::mutex mutex_;
  bool opens_ = true;
  int opens_tried_ = 0;
  int open_count_ = 0;
  int close_count_ = 0;
  uint32_t rate_hz_ = 0;
  std::vector<uint8_t> samples_;
};

Note Tone(uint16_t period, uint8_t instrument = 1) {
  return Note{.period = period, .instrument = instrument};
}
// Period 0 and instrument 0 start no new note, so a note already sounding on the channel rings on
// under the effect.
Note Effect(uint8_t effect, uint8_t parameter) {
  return Note{.period = 0, .instrument = 0, .effect = effect, .parameter = parameter};
}

Module OneInstrument(int8_t amplitude = 100) {
  Module module;
  module.instruments.push_back(module_builder::SquareWave(32, amplitude));
  return module;
}

struct Wav {
  uint32_t rate_hz = 0;
  std::vector<uint8_t> samples;
};

// Relies on a fixed 44-byte header: rate at byte 24, data size at byte 40, samples from byte 44. A
// shorter file marks the test as failed but still returns, with rate 0 and no samples, so callers
// carry on with an empty result.
Wav ReadWav(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  Wav wav;
  if (bytes.size() < 44) {
    ADD_FAILURE() << "no WAV file at " << path;
    return wav;
  }
  auto le32 = [&](std::size_t at) {
    // The top byte is made unsigned before its shift, because a value of 0x80 or more moved up 24
    // places would not fit a signed 32-bit int.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  wav.rate_hz = le32(24);
  const uint32_t size = le32(40);
  EXPECT_LE(44u + size, bytes.size());
  // The check above does not end the function, so the size is also clamped to the bytes present.
  // Taking the size from the header keeps a trailing pad byte out of the samples.
  wav.samples.assign(bytes.begin() + 44,
                     bytes.begin() + 44 + std::min<std::size_t>(size, bytes.size() - 44));
  return wav;
}

// Tests the half-open range from..to. The end is clamped to the stream's length but the start is
// not, so from must not lie beyond the clamped end. An empty range counts as silent.
bool Silent(const std::vector<uint8_t>& samples, std::size_t from, std::size_t to) {
  return std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(from),
                     samples.begin() + static_cast<std::ptrdiff_t>(std::min(to, samples.size())),
                     [](uint8_t s) { return s == kSilence; });
}

// The result runs from 0 for silence or an empty stream up to 128, which a sample of 0 gives; a
// sample of 255 gives 127.
int Peak(const std::vector<uint8_t>& samples) {
  int peak = 0;
  for (uint8_t s : samples) {
    peak = std::max(peak, std::abs(s - kSilence));
  }
  return peak;
}

struct Request {
  uint16_t device = Player::kDeviceSoundBlaster;
  uint8_t effect_option = 0;
  // Mode 4 repeats the song without end, so by default a short module keeps sounding for the whole
  // duration.
  uint8_t song_end_mode = 4;
  std::array<uint8_t, 4> volumes{255, 255, 255, 255};
  uint64_t duration_us = 1'000'000;
  int steps = 1;  // the duration in this many irregular pieces, with the thread let run
};

class PlayerKitTest : public ::testing::Test {
 protected:
  PlayerKitTest() { kit().SetAudioOutput(&audio); }
  // The destructor's body runs before the members are destroyed, so a test that ends early still
  // stops the kit while the output and the machine exist.
  ~PlayerKitTest() override { kit().Stop(); }

  PlayerKit& kit() { return pc.machine.player; }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream file(pc.PathOf(name), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // All four volumes are set on every call, before Play, so nothing lingers from an earlier
  // request in the same test.
  uint16_t PlayFile(const std::string& name, const Request& request = {}) {
    uint16_t status = 99;
    kit().SetVolumes(request.volumes[0], request.volumes[1], request.volumes[2],
                     request.volumes[3]);
    kit().Play(status, request.device, kRateHz, request.effect_option, request.song_end_mode,
               ShortString(name.c_str()));
    return status;
  }

  // Plays the module for the request's duration on the virtual clock and gives back what
  // the device played.
  Wav Capture(const Module& module, const Request& request = {}) {
    WriteFile("tempmod.mod", module.Bytes());
    // Each call reuses the same two file names, so an earlier capture survives only in the Wav
    // that was returned for it.
    kit().SetCapture(pc.PathOf("capture.wav"));
    kit().Init();
    EXPECT_EQ(PlayFile("tempmod.mod", request), Player::kStatusPlaying);
    uint64_t left_us = request.duration_us;
    for (int step = request.steps; step > 1 && left_us > 0; --step) {
      // Pieces are 1 to 97,003 us long and depend only on the time left, so every run cuts the
      // time alike. With 1,500,000 us left, the product 11,878,500,000 leaves a remainder of
      // 94,638, and the piece is 94,639 us.
      const uint64_t piece_us = std::min<uint64_t>(left_us, 1 + (left_us * 7919 % 97'003));
      pc.clock.AdvanceUs(piece_us);
      left_us -= piece_us;
      // This is real time, not virtual time: it lets the player's thread wake between pieces, so
      // that the stream is mixed in differing portions.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The remainder goes in one step, which makes the total exactly the requested duration however
    // many pieces came before. Stop then precedes the read, so the file is finished when ReadWav
    // opens it.
    pc.clock.AdvanceUs(left_us);
    kit().Stop();
    return ReadWav(pc.PathOf("capture.wav"));
  }

  // Declared before pc and so destroyed after it: the output outlives the player that holds a
  // pointer to it.
  FakeAudio audio;
  TestPc pc;
};

// Two channels of steady tones, the second an octave up.
Module TwoTones() {
  Module module = OneInstrument(64);
  auto& pattern = module.AddPattern();
  // The indexes are row, then channel. Both notes start on row 0, and no later row replaces them,
  // so they ring on through the pattern.
  pattern[0][0] = Tone(kPeriodC2);
  pattern[0][1] = Tone(kPeriodC3);
  module.order = {0};
  return module;
}

TEST_F(PlayerKitTest, PlayStatusAndMemory) {
  const std::vector<uint8_t> module = TwoTones().Bytes();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;  // empty name below: no file at all
    bool exists = true;
    uint32_t free_bytes = 100'000;
    std::optional<DosOperation> failing = std::nullopt;
    uint16_t status = 0;
  };
  const Case cases[] = {
      {.name = "a module plays", .file = module, .status = Player::kStatusPlaying},
      {.name = "missing file", .file = {}, .exists = false, .status = Player::kStatusFileError},
      {.name = "read fails",
       .file = module,
       .failing = DosOperation::kRead,
       .status = Player::kStatusFileError},
      {.name = "size fails",
       .file = module,
       .failing = DosOperation::kFileSize,
       .status = Player::kStatusFileError},
      {.name = "too little DOS memory",
       .file = module,
       .free_bytes = static_cast<uint32_t>(module.size() - 1),
       .status = Player::kStatusNoMemory},
      {.name = "just enough DOS memory",
       .file = module,
       .free_bytes = static_cast<uint32_t>(module.size()),
       .status = Player::kStatusPlaying},
      {.name = "not a module",
       .file = std::vector<uint8_t>(3000, 'x'),
       .status = Player::kStatusFileError},
      {.name = "empty file", .file = {}, .status = Player::kStatusFileError},
  };
  // One Init serves all the cases: Stop alone must bring the kit back to a state from which the
  // next Play can load.
  kit().Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the missing-file case would find the module left by the case before it.
    std::filesystem::remove(pc.PathOf("m.mod"));
    if (c.exists) {
      WriteFile("m.mod", c.file);
    }
    pc.machine.dos_memory.SetFree(c.free_bytes);
    if (c.failing) {
      pc.machine.files.FailOperation(*c.failing, DosError::kDiskReadError);
    }

    EXPECT_EQ(PlayFile("m.mod"), c.status);

    // Checked on every path, so a read or size failure after the file was opened must still close
    // its handle.
    EXPECT_EQ(pc.machine.files.OpenHandles(), 0);
    const bool plays = c.status == Player::kStatusPlaying;
    EXPECT_EQ(kit().Playing(), plays);
    // A playing module holds exactly its file size in DOS memory, and a failed Play holds nothing.
    // The two memory cases mark the boundary: one byte less than the file is refused, and exactly
    // its size is enough.
    EXPECT_EQ(pc.machine.dos_memory.FreeBytes(),
              plays ? c.free_bytes - c.file.size() : c.free_bytes);
    kit().Stop();
    EXPECT_FALSE(kit().Playing());
    EXPECT_EQ(pc.machine.dos_memory.FreeBytes(), c.free_bytes);
  }
}

TEST_F(PlayerKitTest, ASecondPlayLoadsNothingAndStopIsIdempotent) {
  WriteFile("a.mod", TwoTones().Bytes());
  // One position: a song of none is refused by the project's own replayer (as on DOS) and
  // played as silence by libopenmpt, and this test is about neither.
  Module second = OneInstrument();
  second.AddPattern();
  second.order = {0};
  WriteFile("b.mod", second.Bytes());
  kit().Init();
  kit().Stop();  // nothing playing: nothing happens
  const uint32_t free_before = pc.machine.dos_memory.FreeBytes();
  ASSERT_EQ(PlayFile("a.mod"), Player::kStatusPlaying);
  const uint32_t free_playing = pc.machine.dos_memory.FreeBytes();

  EXPECT_EQ(PlayFile("b.mod"), Player::kStatusAlreadyPlaying);
  // The status is not a file error although the file does not exist, so the check for a playing
  // song comes before any attempt to open the file.
  EXPECT_EQ(PlayFile("missing.mod"), Player::kStatusAlreadyPlaying);
  EXPECT_EQ(pc.machine.dos_memory.FreeBytes(), free_playing);
  EXPECT_TRUE(kit().Playing());

  kit().Stop();
  kit().Stop();
  EXPECT_EQ(pc.machine.dos_memory.FreeBytes(), free_before);
  EXPECT_EQ(PlayFile("b.mod"), Player::kStatusPlaying);  // idle again, so it loads
}

TEST_F(PlayerKitTest, CaptureHoldsRateTimesDurationTheSameHoweverTimePasses) {
  const Module module = TwoTones();
  const Wav one_step = Capture(module, {.duration_us = 1'500'000});
  const Wav many_steps = Capture(module, {.duration_us = 1'500'000, .steps = 40});

  EXPECT_EQ(one_step.rate_hz, kRateHz);
  // 1.5 s at 11000 Hz is 16,500 samples.
  EXPECT_EQ(one_step.samples.size(), 16'500u);
  EXPECT_GT(Peak(one_step.samples), 10);
  // Equality to the last sample means that cutting the time into uneven pieces neither loses
  // fractions of a sample nor disturbs the mixer's state.
  EXPECT_EQ(many_steps.samples, one_step.samples);
}

// The recorder's capture: in memory, the same stream as the file's, and each Play's own.
TEST_F(PlayerKitTest, AMemoryCaptureHoldsWhatTheFileCaptureHolds) {
  SoundCapture memory;
  // Capture sets the file path afterwards, and both captures then record the same Play: setting
  // one does not replace the other.
  kit().SetCapture(&memory);
  const Wav file = Capture(TwoTones(), {.duration_us = 700'000, .steps = 9});
  EXPECT_EQ(memory.rate_hz, kRateHz);
  EXPECT_EQ(memory.samples, file.samples);
  ASSERT_EQ(memory.samples.size(), 7'700u);

  EXPECT_EQ(PlayFile("tempmod.mod"), Player::kStatusPlaying);
  pc.clock.AdvanceUs(100'000);
  kit().Stop();
  // 0.1 s gives 1,100 samples. Had the second Play added to the first one's 7,700, there would be
  // 8,800.
  EXPECT_EQ(memory.samples.size(), 1'100u);
}

TEST_F(PlayerKitTest, SpeakerPlaysTheSoundBlasterStreamThroughItsPulseWidths) {
  const Module module = TwoTones();
  const Wav blaster = Capture(module, {.device = Player::kDeviceSoundBlaster});
  const Wav speaker = Capture(module, {.device = Player::kDevicePcSpeaker});
  ASSERT_EQ(speaker.samples.size(), blaster.samples.size());

  // A fresh model fed from the first sample is needed, because its output depends on everything
  // played before.
  PcSpeaker model(kRateHz);
  std::vector<uint8_t> expected;
  for (uint8_t sample : blaster.samples) {
    expected.push_back(model.Play(sample));
  }
  EXPECT_EQ(model.Levels(), 108);
  EXPECT_EQ(speaker.samples, expected);
  // Guards against a hollow match, which a speaker path that passed samples through unchanged
  // could otherwise give.
  EXPECT_NE(speaker.samples, blaster.samples);
}

TEST_F(PlayerKitTest, ChannelVolumeScalesEveryNoteOfItsChannel) {
  Module first_only = TwoTones();
  first_only.patterns[0][0][1] = Note{};
  Module second_only = TwoTones();
  second_only.patterns[0][0][0] = Note{};
  const Wav full_first = Capture(first_only);
  const Wav full_second = Capture(second_only);

  // A channel at volume 0 must leave precisely the stream of a module that lacks that channel's
  // note, so muting has no side effect on the other channel.
  EXPECT_EQ(Capture(TwoTones(), {.volumes = {255, 0, 255, 255}}).samples, full_first.samples);
  EXPECT_EQ(Capture(TwoTones(), {.volumes = {0, 255, 255, 255}}).samples, full_second.samples);
  const Wav none = Capture(TwoTones(), {.volumes = {0, 0, 255, 255}});
  EXPECT_TRUE(Silent(none.samples, 0, none.samples.size()));

  const int full_peak = Peak(full_first.samples);
  EXPECT_GT(full_peak, 10);
  // The expected peak is scaled by 128 / 255, so a peak of 50 would become 25. The tolerance of 1
  // leaves room for rounding.
  EXPECT_NEAR(Peak(Capture(first_only, {.volumes = {128, 255, 255, 255}}).samples),
              full_peak * 128 / 255, 1);
}

TEST_F(PlayerKitTest, EffectOptionOneLeavesOutVolumeSlidesOnly) {
  // A note that slides to silence within its first row, then rings on for four more rows.
  Module sliding = OneInstrument();
  auto& pattern = sliding.AddPattern();
  // Effect A with 0x0F takes 15 off the volume on every tick after the row's first. At 6 ticks a
  // row that is 5 * 15 = 75, more than the highest volume of 64, so the note is silent before row
  // 1.
  pattern[0][0] = Note{.period = kPeriodC2, .instrument = 1, .effect = 0xA, .parameter = 0x0F};
  pattern[4][0] = Effect(0xD, 0);
  sliding.order = {0};
  Module steady = sliding;
  steady.patterns[0][0][0] = Tone(kPeriodC2);
  // The break on row 4 makes the pattern five rows, or 600 ms, long. Stopping at 500 ms keeps the
  // note from starting again within the capture.
  const Request request{.duration_us = 500'000};

  const Wav slide_played = Capture(sliding, request);
  Request option_one = request;
  option_one.effect_option = 1;
  const Wav slide_left_out = Capture(sliding, option_one);

  EXPECT_TRUE(Silent(slide_played.samples, kRowSamples, 4 * kRowSamples));
  EXPECT_EQ(slide_left_out.samples, Capture(steady, request).samples);
  // The option must leave a module without slides untouched; together with the line above, this
  // shows that it removes the slide and nothing else.
  EXPECT_EQ(Capture(steady, option_one).samples, Capture(steady, request).samples);
  for (uint8_t other_option : {0, 2, 255}) {
    Request other = request;
    other.effect_option = other_option;
    EXPECT_EQ(Capture(sliding, other).samples, slide_played.samples) << int{other_option};
  }
}

// Three one-row positions: a tone at position 0, silence at 1 and 2.
// A tone at position 0, then silent positions, each one row long.
Module ToneThenSilentPositions(int positions, uint8_t restart) {
  Module module = OneInstrument();
  for (int p = 0; p < 2; ++p) {
    auto& pattern = module.AddPattern();
    // A note rings on across positions, so the silent pattern has to set the channel's volume to 0
    // rather than just hold no note.
    pattern[0][0] = p == 0 ? Tone(kPeriodC2) : Effect(0xC, 0);
    // The break on row 0 ends the pattern after a single row.
    pattern[0][1] = Effect(0xD, 0);
  }
  // Every position gets the silent pattern and the first is then overwritten, so three positions
  // give the order 0, 1, 1.
  module.order.assign(static_cast<std::size_t>(positions), 1);
  module.order[0] = 0;
  module.restart = restart;
  return module;
}

TEST_F(PlayerKitTest, LoopModeComesBackToPositionZeroWhateverTheRestartByte) {
  struct Case {
    int positions;
    uint8_t restart;
  };
  // The show's song has 20 positions; a restart byte pointing into the song is ignored.
  for (const Case& c : {Case{3, 0}, Case{3, 1}, Case{3, 2}, Case{3, 0x7F}, Case{20, 0},
                        Case{20, 10}, Case{20, 19}}) {
    SCOPED_TRACE(testing::Message() << c.positions << " positions, restart " << int{c.restart});
    // Three positions make 3 * 1320 = 3960 samples, and two passes at 11000 Hz last 720,000 us.
    const std::size_t song = static_cast<std::size_t>(c.positions) * kRowSamples;
    const Wav wav = Capture(ToneThenSilentPositions(c.positions, c.restart),
                            {.song_end_mode = 4, .duration_us = 2 * song * 1'000'000 / kRateHz});
    const std::vector<uint8_t>& s = wav.samples;
    ASSERT_GE(s.size(), 2 * song);
    EXPECT_GT(Peak({s.begin(), s.begin() + kRowSamples}), 10);
    EXPECT_TRUE(Silent(s, kRowSamples, song));
    // Only position 0 has a tone, so a kit that went back to any other position would open the
    // second pass with silence and fail here.
    EXPECT_TRUE(std::equal(s.begin(), s.begin() + song, s.begin() + song))
        << "the second time through starts at position 0";
  }
}

TEST_F(PlayerKitTest, SongEndModesStopWhereTheySay) {
  // Position 0 jumps forwards to 2, which jumps back to 1 (and would break to 3 without
  // the jump), and 1 breaks to 2 again. Every position sounds a tone of its own.
  Module module = OneInstrument();
  const uint16_t periods[] = {kPeriodC2, 320, kPeriodC3};
  for (int p = 0; p < 3; ++p) {
    module.AddPattern()[0][0] = Tone(periods[p]);
  }
  module.patterns[0][0][1] = Effect(0xB, 2);
  module.patterns[1][0][1] = Effect(0xD, 0);
  // This jump back closes a ring: positions are heard in the order 0, 2, 1, 2, 1 and so on, never
  // reaching an end of the order list by themselves.
  module.patterns[2][0][1] = Effect(0xB, 1);
  module.patterns[2][0][2] = Effect(0xD, 0);
  module.order = {0, 1, 2};

  struct Case {
    const char* name;
    uint8_t mode;
    // Mode 1 ends after position 0. Mode 2 also plays 2 and ends at its jump back. Modes 3 and 0
    // follow that jump to 1 and end where 2 would come round again.
    std::size_t rows_heard;  // 0: never stops
  };
  constexpr Case kCases[] = {
      {.name = "end of the pattern", .mode = 1, .rows_heard = 1},
      {.name = "end of the song, jumps forwards only", .mode = 2, .rows_heard = 2},
      {.name = "end of the song", .mode = 3, .rows_heard = 3},
      {.name = "end of the song, other value", .mode = 0, .rows_heard = 3},
      {.name = "on for ever", .mode = 4, .rows_heard = 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Wav wav = Capture(module, {.song_end_mode = c.mode});
    const std::vector<uint8_t>& s = wav.samples;
    const std::size_t heard = c.rows_heard == 0 ? s.size() : c.rows_heard * kRowSamples;
    // The endless case covers 11000 samples, or 8.33 rows, so its last row is a partial one;
    // Silent clamps the end for it.
    for (std::size_t row = 0; row * kRowSamples < heard; ++row) {
      EXPECT_FALSE(Silent(s, row * kRowSamples, (row + 1) * kRowSamples)) << "row " << row;
    }
    // In the endless case the range is empty and the check passes by itself.
    EXPECT_TRUE(Silent(s, heard, s.size()));
    EXPECT_EQ(kit().Playing(), false);  // Stop still tidied up
  }
}

TEST_F(PlayerKitTest, AnAbsentDeviceGivesWayToTheNextPresentOne) {
  enum class Host { kNoAudio, kAudioOpens, kAudioFails };
  struct Case {
    const char* name;
    Host host;
    // Devices are numbered 0 to 15, and an absent one gives way upwards: 1 reaches 7 if the host's
    // audio opens, while 8 goes on to 15. Just the low byte counts, so 0x0107 asks for 7, and 16
    // wraps round to 0.
    uint16_t asked;
    uint16_t plays;
  };
  constexpr Case kCases[] = {
      {.name = "speaker", .host = Host::kNoAudio, .asked = 0, .plays = 0},
      {.name = "blaster", .host = Host::kAudioOpens, .asked = 7, .plays = 7},
      {.name = "blaster without audio", .host = Host::kNoAudio, .asked = 7, .plays = 15},
      {.name = "blaster, audio fails", .host = Host::kAudioFails, .asked = 7, .plays = 15},
      {.name = "first printer port", .host = Host::kAudioOpens, .asked = 1, .plays = 7},
      {.name = "past the blaster", .host = Host::kAudioOpens, .asked = 8, .plays = 15},
      {.name = "silent", .host = Host::kAudioOpens, .asked = 15, .plays = 15},
      {.name = "high byte ignored", .host = Host::kAudioOpens, .asked = 0x0107, .plays = 7},
      {.name = "past the last wraps", .host = Host::kAudioOpens, .asked = 16, .plays = 0},
  };
  WriteFile("m.mod", TwoTones().Bytes());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeAudio host_audio(c.host == Host::kAudioOpens);
    kit().SetAudioOutput(c.host == Host::kNoAudio ? nullptr : &host_audio);
    // Init has to follow the change of output, since it is Init that tries the output and so
    // settles whether device 7 is present.
    kit().Init();
    EXPECT_TRUE(kit().DevicePresent(0));
    EXPECT_TRUE(kit().DevicePresent(15));
    EXPECT_EQ(kit().DevicePresent(7), c.host == Host::kAudioOpens);
    for (uint16_t other : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}) {
      EXPECT_FALSE(kit().DevicePresent(other)) << other;
    }

    EXPECT_EQ(PlayFile("m.mod", {.device = c.asked}), Player::kStatusPlaying);
    EXPECT_EQ(kit().Device(), c.plays);
    kit().Stop();
    // Each successful opening, Init's trial included, is paired with a close. With failing audio
    // both counts stay 0, so an output that did not open must not be closed.
    EXPECT_EQ(host_audio.OpenCount(), host_audio.CloseCount());
  }
}

TEST_F(PlayerKitTest, TheHostsAudioOutputHearsTheStreamUntilStop) {
  WriteFile("m.mod", TwoTones().Bytes());
  kit().SetCapture(pc.PathOf("capture.wav"));
  kit().Init();
  ASSERT_EQ(PlayFile("m.mod", {.device = Player::kDevicePcSpeaker}), Player::kStatusPlaying);
  // The thread tops the output up at once; wait for it (not a measure of its speed).
  for (int i = 0; i < 10'000 && audio.Samples().empty(); ++i) {
    // Real time passes while the virtual clock stands still, so waiting does not lengthen the
    // capture. The loop gives up after 10,000 tries and leaves the failure to the checks below.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // What the host heard before time moved on is the stream from its start.
  const std::vector<uint8_t> heard = audio.Samples();
  pc.clock.AdvanceUs(700'000);
  kit().Stop();

  EXPECT_EQ(audio.RateHz(), kRateHz);
  EXPECT_EQ(audio.OpenCount(), 2);  // looked for in Init, then played through
  EXPECT_EQ(audio.CloseCount(), 2);
  const std::vector<uint8_t> captured = ReadWav(pc.PathOf("capture.wav")).samples;
  ASSERT_FALSE(heard.empty());
  ASSERT_EQ(captured.size(), 7700u);
  ASSERT_LE(heard.size(), captured.size());
  // What the host received early must be a prefix of the capture: both listeners get the same
  // samples.
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), captured.begin()));
}

TEST_F(PlayerKitTest, AfterAStallTheHostHearsTheSongFromNowNotWhatItMissed) {
  WriteFile("m.mod", TwoTones().Bytes());
  kit().SetCapture(pc.PathOf("capture.wav"));
  kit().Init();
  ASSERT_EQ(PlayFile("m.mod", {.device = Player::kDeviceSoundBlaster}), Player::kStatusPlaying);
  // The first top-up is one lead's worth; wait until all of it is there.
  const std::size_t lead = kRateHz / 10;
  for (int i = 0; i < 10'000 && audio.Samples().size() < lead; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::size_t before_stall = audio.Samples().size();
  ASSERT_EQ(before_stall, lead);
  // Five seconds pass at once, as when the process was stopped.
  pc.clock.AdvanceUs(5'000'000);
  for (int i = 0; i < 10'000 && audio.Samples().size() == before_stall; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::vector<uint8_t> heard = audio.Samples();
  kit().Stop();

  const std::vector<uint8_t> captured = ReadWav(pc.PathOf("capture.wav")).samples;
  ASSERT_EQ(captured.size(), 5u * kRateHz) << "the capture keeps every sample";
  ASSERT_GT(heard.size(), before_stall);
  // The host got at most two leads' worth after the stall, and what it got is the song as
  // it stands five seconds in, not its first samples again.
  EXPECT_LE(heard.size() - before_stall, 2 * lead + before_stall);
  // After the stall the host is taken up one lead behind the new time, at 55,000 - 1,100 = 53,900.
  // It never receives samples 1,100 to 53,899.
  const std::size_t resumed_at = 5u * kRateHz - lead;
  // At most one lead can be compared, because the capture ends at 55,000 while the host may
  // already have been given samples beyond that.
  const std::size_t compare = std::min<std::size_t>(heard.size() - before_stall, lead);
  EXPECT_TRUE(std::equal(heard.begin() + static_cast<std::ptrdiff_t>(before_stall),
                         heard.begin() + static_cast<std::ptrdiff_t>(before_stall + compare),
                         captured.begin() + static_cast<std::ptrdiff_t>(resumed_at)));
}

TEST_F(PlayerKitTest, TheSilentOutputPlaysNothing) {
  WriteFile("m.mod", TwoTones().Bytes());
  kit().SetAudioOutput(nullptr);
  kit().SetCapture(pc.PathOf("capture.wav"));
  kit().Init();
  ASSERT_EQ(PlayFile("m.mod", {.device = Player::kDeviceSilent}), Player::kStatusPlaying);
  pc.clock.AdvanceUs(1'000'000);
  kit().Stop();
  // ReadWav fails the test for a file under 44 bytes, so the silent device must still leave a
  // complete header, just with no samples after it.
  EXPECT_TRUE(ReadWav(pc.PathOf("capture.wav")).samples.empty());
}

// This process's threads, as the kernel counts them.
int Threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) {
      return std::stoi(line.substr(8));
    }
  }
  return -1;
}

// On a server the speaker plays to no sound output and, without a capture, to nobody: the
// kit then mixes nothing, with no thread for it. A capture is a listener like any other.
TEST_F(PlayerKitTest, AStreamThatNobodyHearsIsNotMixed) {
  WriteFile("m.mod", TwoTones().Bytes());
  kit().SetAudioOutput(nullptr);
  kit().Init();
  // Taken after Init, so that whatever Init leaves running is not mistaken for a mixing thread.
  const int before = Threads();
  ASSERT_EQ(PlayFile("m.mod", {.device = Player::kDevicePcSpeaker}), Player::kStatusPlaying);
  EXPECT_EQ(Threads(), before);
  EXPECT_TRUE(kit().Playing());
  EXPECT_EQ(kit().Device(), Player::kDevicePcSpeaker);
  pc.clock.AdvanceUs(1'000'000);
  kit().Stop();

  kit().SetCapture(pc.PathOf("capture.wav"));
  ASSERT_EQ(PlayFile("m.mod", {.device = Player::kDevicePcSpeaker}), Player::kStatusPlaying);
  EXPECT_EQ(Threads(), before + 1);
  pc.clock.AdvanceUs(1'000'000);
  kit().Stop();
  // The file holds one second, not two: the earlier, unheard Play adds nothing to a capture set
  // after it.
  EXPECT_EQ(ReadWav(pc.PathOf("capture.wav")).samples.size(), kRateHz);
}

// The program's entry takes no arguments and returns nothing, so the status gets back to the test
// through a global.
uint16_t g_program_status = 99;

void ProgramStartsTheMusic() {
  PlayerInit();
  PlayerSetVolumes(255, 255, 255, 255);
  PlayerPlay(g_program_status, Player::kDevicePcSpeaker, 11000, 0, 4, "tempmod.mod");
}

TEST_F(PlayerKitTest, TheProgramsCallsReachTheMachinesKit) {
  WriteFile("tempmod.mod", TwoTones().Bytes());
  kit().SetCapture(pc.PathOf("capture.wav"));
  pc.Run(ProgramStartsTheMusic);
  EXPECT_EQ(g_program_status, Player::kStatusPlaying);
  // Run has already returned here, so the music goes on after the program itself has ended, until
  // Stop.
  EXPECT_TRUE(kit().Playing());
  EXPECT_EQ(kit().Volumes(), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  pc.clock.AdvanceUs(250'000);
  kit().Stop();
  const Wav wav = ReadWav(pc.PathOf("capture.wav"));
  EXPECT_EQ(wav.samples.size(), 2750u);
  EXPECT_GT(Peak(wav.samples), 10);
}

}  // namespace
