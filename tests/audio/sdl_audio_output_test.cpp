#include "hosts/audio/sdl_audio_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// SDL reads its driver choice when its audio starts, which each output does afresh once the
// last one has gone.
class SdlAudioOutputTest : public ::testing::Test {
 protected:
  void UseDriver(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }
  ~SdlAudioOutputTest() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("ALSA_CONFIG_PATH");
  }
};

TEST_F(SdlAudioOutputTest, PlaysOnAnOutputThatOpens) {
  UseDriver("dummy");
  SdlAudioOutput output;
  ASSERT_TRUE(output.Open(11000));
  const std::vector<uint8_t> samples(1100, 128);
  output.Write(samples.data(), samples.size());
  output.Close();
  output.Close();
  EXPECT_TRUE(output.Open(22050));  // open again after a close, as Init then Play do
}

TEST_F(SdlAudioOutputTest, FailsWithoutAWordWhereThereIsNoSound) {
  struct Case {
    const char* name;
    const char* driver;
    const char* alsa_config;  // nullptr: ALSA's own
  };
  const Case cases[] = {
      {.name = "unknown driver", .driver = "no-such-driver", .alsa_config = nullptr},
      // ALSA without its configuration fails and, left alone, says so on stderr.
      {.name = "ALSA with no card", .driver = "alsa", .alsa_config = "/nonexistent/alsa.conf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseDriver(c.driver);
    if (c.alsa_config != nullptr) {
      setenv("ALSA_CONFIG_PATH", c.alsa_config, 1);
    }
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    {
      SdlAudioOutput output;
      EXPECT_FALSE(output.Open(11000));
      const uint8_t sample = 128;
      output.Write(&sample, 1);
      output.Close();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
  }
}

}  // namespace
