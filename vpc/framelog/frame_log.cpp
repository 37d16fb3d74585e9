/*
 * Writes the frame log as one JSON object a line: a header from the constructor, then frames,
 * keys, sound blocks and the end. FrameLog drops a frame whose picture equals the last one
 * written, and subtracts an origin, taken from the first frame unless set earlier, from the times
 * it is given. FrameLogHooks drives it from the virtual PC: each hook captures the display and
 * hands it to Frame() before it does anything else, so a picture reaches the log ahead of the key
 * or end that follows it.
 */
#include "vpc/framelog/frame_log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "vpc/framelog/frame_picture.h"
#include "vpc/parts/clock.h"
#include "vpc/parts/keyboard.h"

namespace {

constexpr uint16_t kReturnKey = 0x1C0D;

}  // namespace

FrameLog::FrameLog(const std::string& path, std::string_view host, Fonts fonts)
    : path_(path), fonts_(fonts) {
  file_ = std::fopen(path.c_str(), "wb");  // the same bytes on every system
  if (file_ == nullptr) {
    throw std::runtime_error("cannot write the frame log to " + path + ": " + std::strerror(errno));
  }
  // The host's name goes in unescaped, so it must hold no quote or backslash; the reader refuses
  // escapes.
  Line("{\"frame_log\":1,\"host\":\"" + std::string(host) +
       "\",\"fonts\":" + (fonts == kFont ? "true" : "false") + "}");
}

FrameLog::~FrameLog() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

std::unique_ptr<FrameLog> FrameLog::FromEnvironment(std::string_view host, Fonts fonts) {
  const char* path = std::getenv(kFrameLogVariable);
  if (path == nullptr || *path == '\0') {
    return nullptr;
  }
  return std::make_unique<FrameLog>(path, host, fonts);
}

uint64_t FrameLog::WallNowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void FrameLog::Line(const std::string& line) {
  // Each line goes out whole and at once, so that a host that is ended leaves a log that
  // reads up to its last frame.
  if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) < 0 ||
      std::fflush(file_) != 0) {
    throw std::runtime_error("cannot write the frame log to " + path_ + ": " +
                             std::strerror(errno));
  }
}

// Times must not lie before the origin, since the unsigned subtraction would wrap to a huge
// number.
void FrameLog::Frame(const DisplayFrame& frame, uint64_t show_us, uint64_t wall_us) {
  if (!started_) {
    started_ = true;
    show_origin_us_ = show_us;
    wall_origin_us_ = wall_us;
    // Where the log's times count from, on the host's own clocks, for a test that watches
    // the host from outside on the same clock.
    Line("{\"origin\":1,\"show_us\":" + std::to_string(show_us) +
         ",\"wall_us\":" + std::to_string(wall_us) + "}");
  }
  std::string picture = FramePicture(frame, fonts_ == kFont);
  // The cursor is not compared, so a move of the cursor alone writes no line.
  if (frames_ != 0 && picture == last_picture_) {
    return;
  }
  Line("{\"frame\":" + std::to_string(frames_) + ",\"show_us\":" + std::to_string(Show(show_us)) +
       ",\"wall_us\":" + std::to_string(Wall(wall_us)) +
       ",\"cursor_column\":" + std::to_string(frame.cursor.column) +
       ",\"cursor_row\":" + std::to_string(frame.cursor.row) + "," + picture + "}");
  last_picture_ = std::move(picture);
  ++frames_;
}

void FrameLog::Key(uint64_t show_us, uint64_t wall_us) {
  // Before an origin exists both times are written as 0. With an origin of 5000, a key at 7500
  // logs 2500.
  Line("{\"key\":1,\"show_us\":" + std::to_string(started_ ? Show(show_us) : 0) +
       ",\"wall_us\":" + std::to_string(started_ ? Wall(wall_us) : 0) + "}");
}

void FrameLog::End(uint64_t show_us, uint64_t wall_us) {
  Line("{\"end\":1,\"show_us\":" + std::to_string(started_ ? Show(show_us) : 0) +
       ",\"wall_us\":" + std::to_string(started_ ? Wall(wall_us) : 0) + "}");
}

void FrameLog::Sound(uint64_t first_sample, const uint8_t* samples, std::size_t count) {
  std::string line = "{\"sound\":" + std::to_string(first_sample) +
                     ",\"samples\":" + std::to_string(count) + ",\"crc32\":\"";
  // The checksum starts afresh from 0, so each block can be compared without the ones before it.
  AppendFrameLogHex32(FrameLogCrc32(0, samples, count), line);
  line += "\"}";
  Line(line);
}

void FrameLog::SoundCapture(const uint8_t* samples, std::size_t count) {
  // A capture of 2500 samples gives blocks at 0, 1024 and 2048, the last of 452 samples; an empty
  // one writes nothing.
  for (std::size_t first = 0; first < count; first += kSoundBlock) {
    Sound(first, samples + first, std::min(kSoundBlock, count - first));
  }
}

void FrameLogHooks::Present() {
  display_.Capture(frame_);
  const uint64_t now_us = clock_.NowUs();
  if (!started_) {
    started_ = true;
    origin_us_ = now_us;
  }
  log_.Frame(frame_, now_us, now_us);
}

void FrameLogHooks::BeforeWait(uint16_t /*delay_ms*/) {
  Present();
}

void FrameLogHooks::BeforeKeyTest() {
  Present();
  // Present() has set origin_us_ by now. Type() stands last because it acts on the keyboard: it
  // runs once the time has come, and if it returns false the next key test tries again.
  if (!key_typed_ && clock_.NowUs() - origin_us_ >= key_at_us_ && keyboard_.Type(kReturnKey)) {
    key_typed_ = true;
    const uint64_t now_us = clock_.NowUs();
    log_.Key(now_us, now_us);
  }
}

void FrameLogHooks::ProgramEnded(int /*exit_code*/) {
  Present();
  const uint64_t now_us = clock_.NowUs();
  log_.End(now_us, now_us);
}
