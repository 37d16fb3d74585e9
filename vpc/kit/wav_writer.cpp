#include "vpc/kit/wav_writer.h"

#include <array>

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kBitsPerSample = 8;
constexpr uint16_t kChannels = 1;

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

std::array<uint8_t, kHeaderBytes> Header(uint32_t rate_hz, uint32_t samples) {
  std::array<uint8_t, kHeaderBytes> h{
      'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0,   0,   0, 0, 0, 0,
      0,   0,   0,   0,   0, 0, 0, 0, 0,   0,   0,   0,   0,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  const uint32_t padded = samples + (samples & 1);  // chunks keep an even length
  Put32(&h[4], kHeaderBytes - 8 + padded);
  Put32(&h[16], 16);
  Put16(&h[20], kFormatPcm);
  Put16(&h[22], kChannels);
  Put32(&h[24], rate_hz);
  Put32(&h[28], rate_hz * kChannels * kBitsPerSample / 8);
  Put16(&h[32], kChannels * kBitsPerSample / 8);
  Put16(&h[34], kBitsPerSample);
  Put32(&h[40], samples);
  return h;
}

}  // namespace

bool WavWriter::Open(const std::filesystem::path& path, uint32_t rate_hz) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    return false;
  }
  samples_ = 0;
  rate_hz_ = rate_hz;
  const auto header = Header(rate_hz_, 0);
  std::fwrite(header.data(), 1, header.size(), file_);
  return true;
}

void WavWriter::Write(const uint8_t* samples, std::size_t count) {
  if (file_ == nullptr || count == 0) {
    return;
  }
  samples_ += static_cast<uint32_t>(std::fwrite(samples, 1, count, file_));
}

bool WavWriter::Close() {
  if (file_ == nullptr) {
    return true;
  }
  if ((samples_ & 1) != 0) {
    std::fputc(0, file_);
  }
  const auto header = Header(rate_hz_, samples_);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(header.data(), 1, header.size(), file_);
  const bool failed = std::ferror(file_) != 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed && !failed;
}
