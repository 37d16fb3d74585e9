#pragma once

// One whole show on the virtual clock, as fast as the machine runs it, kept for the
// recorder's files: the 70 Hz frames of the display, the terminal host's bytes as a
// terminal user would have received them, and the kit's capture of the music.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/vga/frame_timeline.h"

// Anything that stops a recording; what() is one line.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RecordOptions {
  // Virtual time of the key that ends the message; none: kDefaultKeyDelayUs after the
  // message first scrolls.
  std::optional<uint64_t> key_at_us;
  // The show's environment, "NAME=value" entries; BLASTER picks the sound device.
  std::vector<std::string> environment;
  // The program file with the module at its end; empty: the running executable.
  std::filesystem::path program_path;
  // Where tempmod.mod goes; must exist.
  std::filesystem::path work_directory;
  // Called now and then with the virtual time reached.
  std::function<void(uint64_t now_us)> on_progress;
};

constexpr uint64_t kDefaultKeyDelayUs = 3'000'000;
// What a recording puts in its work directory while it runs: the program's module file.
constexpr const char* kModuleFileName = "tempmod.mod";

struct CastEvent {
  uint64_t time_us = 0;
  std::string bytes;
};

struct ShowRecording {
  int exit_code = 0;
  uint64_t end_us = 0;          // from start to the program's end
  uint64_t length_us = 0;       // the video's: one refresh more, for the last picture
  uint64_t key_us = 0;          // when the key went in
  uint64_t key_found_us = 0;    // the key test that found it
  uint64_t music_start_us = 0;  // when the capture's first sample plays
  uint64_t music_stop_us = 0;   // when the kit stopped
  uint32_t music_rate_hz = 0;
  uint16_t music_device = 0;   // the kit's device number that played it
  std::vector<uint8_t> music;  // 8-bit unsigned mono, as the device played it
  FrameTimeline frames;
  // Terminal output, the user's screen first, then one event per frame the host sent.
  std::vector<CastEvent> cast;
  // The machine's text screen at the end, one string of characters a row.
  std::vector<std::string> final_rows;
};

// Throws RecordError.
ShowRecording RecordShow(const RecordOptions& options);

class FrameLog;
// The recording as its video shows it: the picture of every refresh, at its time on the
// video's timeline, the key and the sound.
void LogRecording(const ShowRecording& recording, FrameLog& log);
