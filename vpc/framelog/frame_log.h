#pragma once

// The frame log: what a host showed of the machine, one JSON object a line, so that the
// same show on different hosts can be laid side by side (docs/frame-log.md has the
// format). A host asked for one by BBSAD_FRAME_LOG hands every frame it presents to
// Frame(); runs of equal pictures are written once, so the log is the sequence of
// distinct pictures the user saw, each with the time it came up.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "vpc/framelog/frame_picture.h"
#include "vpc/parts/display.h"
#include "vpc/parts/host_hooks.h"

class Clock;
class Keyboard;

// The environment variable that names the log's file, the same for every host.
inline constexpr const char* kFrameLogVariable = "BBSAD_FRAME_LOG";

class FrameLog {
 public:
  // A host that cannot load a font (a terminal, a caller's terminal) shows the ROM's glyphs
  // whatever the program loaded, and logs "rom".
  enum Fonts { kFont, kNoFont };

  // A log into `path` (created or emptied) for the host named `host`; throws
  // std::runtime_error naming the file when it cannot be made.
  FrameLog(const std::string& path, std::string_view host, Fonts fonts = kFont);
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // The log BBSAD_FRAME_LOG names, or none when it is unset or empty.
  static std::unique_ptr<FrameLog> FromEnvironment(std::string_view host, Fonts fonts = kFont);
  // Times in the log count from these instead of the first frame's: for a host whose first
  // frame comes after the show's start.
  void SetOrigin(uint64_t show_us, uint64_t wall_us) {
    started_ = true;
    show_origin_us_ = show_us;
    wall_origin_us_ = wall_us;
  }
  // A steady clock for hosts whose wall is not the machine's clock, in microseconds.
  static uint64_t WallNowUs();

  // The host presents `frame` at `show_us` on the machine's clock and `wall_us` on the
  // wall. Times in the log count from the first frame's.
  void Frame(const DisplayFrame& frame, uint64_t show_us, uint64_t wall_us);
  // The host put the user's key into the keyboard buffer.
  void Key(uint64_t show_us, uint64_t wall_us);
  // The program ended.
  void End(uint64_t show_us, uint64_t wall_us);
  // A block of the sound as the device played it: 8-bit unsigned samples from sample
  // index `first_sample` on.
  void Sound(uint64_t first_sample, const uint8_t* samples, std::size_t count);
  // A whole capture, from the music's first sample, in blocks of kSoundBlock.
  static constexpr std::size_t kSoundBlock = 1024;
  void SoundCapture(const uint8_t* samples, std::size_t count);

 private:
  void Line(const std::string& line);
  uint64_t Show(uint64_t show_us) const { return show_us - show_origin_us_; }
  uint64_t Wall(uint64_t wall_us) const { return wall_us - wall_origin_us_; }

  std::FILE* file_ = nullptr;
  std::string path_;
  Fonts fonts_;
  std::string last_picture_;
  bool started_ = false;
  uint64_t show_origin_us_ = 0;
  uint64_t wall_origin_us_ = 0;
  uint64_t frames_ = 0;
};

// The virtual PC's own writer: hooks that log the display whenever time may be about to
// move (the console's waits and key tests, the program's end), on the machine's clock for
// both times, and type one key (Return) at the first key test at or after `key_at_us`
// from the first frame.
class FrameLogHooks : public HostHooks {
 public:
  FrameLogHooks(const Display& display,
                Clock& clock,
                Keyboard& keyboard,
                FrameLog& log,
                uint64_t key_at_us)
      : display_(display), clock_(clock), keyboard_(keyboard), log_(log), key_at_us_(key_at_us) {}

  void BeforeWait(uint16_t delay_ms) override;
  void BeforeKeyTest() override;
  void ProgramEnded(int exit_code) override;

 private:
  void Present();

  const Display& display_;
  Clock& clock_;
  Keyboard& keyboard_;
  FrameLog& log_;
  uint64_t key_at_us_;
  bool key_typed_ = false;
  bool started_ = false;
  uint64_t origin_us_ = 0;
  DisplayFrame frame_;
};
