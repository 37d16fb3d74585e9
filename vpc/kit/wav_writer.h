#pragma once

// Writes 8-bit unsigned mono samples into a WAV file (RIFF, PCM). The header's sizes are
// filled in on Close, so a file that is never closed has a header claiming no samples.
// Errors are swallowed: a capture that cannot be written only ends up short or absent.

#include <cstdint>
#include <cstdio>
#include <filesystem>

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter() { Close(); }

  // Truncates or creates the file; false when it cannot be created.
  bool Open(const std::filesystem::path& path, uint32_t rate_hz);
  void Write(const uint8_t* samples, std::size_t count);
  // False when any of it could not be written (errno tells why).
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  uint32_t samples_ = 0;
  uint32_t rate_hz_ = 0;
};
