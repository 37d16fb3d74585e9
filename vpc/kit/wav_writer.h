#pragma once

// Writes 8-bit unsigned mono samples into a WAV file (RIFF, PCM). The header's sizes are
// filled in on Close, so a file that is never closed has a header claiming no samples.
// A failure does not stop the writer (the show goes on); the first one is kept, as its
// errno, for a host that must not pass off a short capture as the whole sound.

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
  // The errno of the first failure since Open (or of Open itself); 0 when none.
  int Error() const { return error_; }

 private:
  std::size_t Put(const uint8_t* bytes, std::size_t count);

  std::FILE* file_ = nullptr;
  uint32_t samples_ = 0;
  uint32_t rate_hz_ = 0;
  int error_ = 0;
};
