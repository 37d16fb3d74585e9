/*
 * Streams bytes into a file behind a 44-byte header that is written twice: on opening with a
 * sample count of zero, which reserves its place, and again on closing, when the count is known.
 * In between, samples are appended and counted by what fwrite took, not by what was offered. All
 * writes go through one helper that keeps the first error, so later failures never hide the cause.
 */
#include "vpc/kit/wav_writer.h"

#include <array>
#include <cerrno>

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
  // Three samples give padded = 4: the RIFF size becomes 44 - 8 + 4 = 40, while the data size
  // below stays 3.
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
  error_ = 0;
  file_ = std::fopen(path.string().c_str(), "wb");
  if (file_ == nullptr) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  samples_ = 0;
  rate_hz_ = rate_hz;
  const auto header = Header(rate_hz_, 0);
  Put(header.data(), header.size());
  return true;
}

std::size_t WavWriter::Put(const uint8_t* bytes, std::size_t count) {
  const std::size_t written = std::fwrite(bytes, 1, count, file_);
  if (written != count && error_ == 0) {
    error_ = errno != 0 ? errno : EIO;
  }
  return written;
}

void WavWriter::Write(const uint8_t* samples, std::size_t count) {
  if (file_ == nullptr || count == 0) {
    return;
  }
  samples_ += static_cast<uint32_t>(Put(samples, count));
}

bool WavWriter::Close() {
  if (file_ == nullptr) {
    return true;
  }
  // The pad goes through Put, not Write, so samples_ and the data size in the header leave it out.
  if ((samples_ & 1) != 0) {
    const uint8_t pad = 0;
    Put(&pad, 1);
  }
  // What the buffer still holds goes out before the header is written over, so that a
  // failure to keep the samples is seen here.
  if (std::fflush(file_) != 0 && error_ == 0) {
    error_ = errno != 0 ? errno : EIO;
  }
  const auto header = Header(rate_hz_, samples_);
  std::fseek(file_, 0, SEEK_SET);
  Put(header.data(), header.size());
  // fseek leaves the stream's error flag set, where rewind would clear it, so a write that failed
  // before the header still counts here.
  const bool failed = std::ferror(file_) != 0;
  const bool closed = std::fclose(file_) == 0;
  if (!closed && error_ == 0) {
    error_ = errno != 0 ? errno : EIO;
  }
  file_ = nullptr;
  if (failed && error_ == 0) {
    error_ = EIO;
  }
  return closed && !failed;
}
