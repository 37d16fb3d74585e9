/*
 * Writes a short WAV file and checks its bytes against the 44-byte PCM header, then checks that a
 * writer without a file stays harmless. The first test reads the file back only after the writer
 * has gone out of scope, since that is what finishes it.
 */
#include "vpc/kit/wav_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(WavWriter, WritesAnEightBitMonoPcmFileWithItsSizesFilledIn) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("wav_writer_test_" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".wav");
  const std::vector<uint8_t> samples = {128, 0, 255, 17, 128};  // odd: padded to even
  {
    WavWriter writer;
    ASSERT_TRUE(writer.Open(path, 11000));
    // Splitting the samples over two writes shows that the sizes count the whole stream and not
    // just the last portion.
    writer.Write(samples.data(), 2);
    writer.Write(samples.data() + 2, 3);
  }
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  std::filesystem::remove(path);

  ASSERT_EQ(bytes.size(), 44u + 6u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 50 - 8 = 42, pad byte included. The data size
  // further down is 5, without the pad.
  EXPECT_EQ(Le32(bytes, 4), 36u + 6u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(bytes, 16), 16u);
  EXPECT_EQ(Le32(bytes, 20), 1u | (1u << 16));  // PCM, one channel
  EXPECT_EQ(Le32(bytes, 24), 11000u);
  EXPECT_EQ(Le32(bytes, 28), 11000u);           // bytes per second
  EXPECT_EQ(Le32(bytes, 32), 1u | (8u << 16));  // block of 1 byte, 8 bits a sample
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(Le32(bytes, 40), 5u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.begin() + 49), samples);
}

TEST(WavWriter, FailsQuietlyWhereNoFileCanBeMade) {
  WavWriter writer;
  EXPECT_FALSE(writer.Open("/nonexistent-directory/capture.wav", 11000));
  const uint8_t sample = 128;
  writer.Write(&sample, 1);  // nothing to write to, nothing happens
  EXPECT_FALSE(writer.IsOpen());
}

}  // namespace
