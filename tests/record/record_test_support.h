#pragma once

// What the recorder's tests share: a recorded show of the built program, asciicast lines
// read back, and pictures compared with the tolerance a lossy video leaves.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/record/show_recording.h"

namespace record_test {

// The show recorded in-process from the built program's file, in a fresh directory.
ShowRecording Record(std::optional<uint64_t> key_at_us, std::vector<std::string> environment = {});

struct CastLine {
  double time_s = 0;
  std::string kind;
  std::string data;  // decoded
};
// One event line of an asciicast v2 file; fails the test when it is not one.
CastLine ParseEvent(const std::string& line);

}  // namespace record_test

// The samples of an 8-bit mono PCM WAV file, as the recorder writes them; throws
// RecordError naming the path.
std::vector<uint8_t> ReadWav8(const std::filesystem::path& path, uint32_t& rate_hz);
