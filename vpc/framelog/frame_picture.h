#pragma once

// A frame's picture as the frame log writes it (docs/frame-log.md), for the hosts' writers
// and for the web page, which writes its log from the page's script.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vpc/parts/display.h"

// What of a frame the log holds: the text cells, the 16 colours, the blink mode and the
// font (or "rom" without `font`), as the fields of one JSON object that compare equal
// exactly when the user's picture is the same.
std::string FramePicture(const DisplayFrame& frame, bool font = true);

// The same into a buffer of its own, NUL ended, for the page, which has no other use for
// std::string's growth.
class FramePictureBuffer {
 public:
  const char* Write(const DisplayFrame& frame, bool font = true);
  FramePictureBuffer& operator+=(char c);
  FramePictureBuffer& operator+=(const char* text);

 private:
  // Every field of an 80x50 screen with room to spare.
  std::array<char, 256 + DisplayFrame::kMaxColumns * DisplayFrame::kMaxRows * 4> text_{};
  std::size_t used_ = 0;
};

// CRC-32 (the zlib one) of `count` bytes, going on from `crc`, and its eight hex digits.
uint32_t FrameLogCrc32(uint32_t crc, const uint8_t* bytes, std::size_t count);
void AppendFrameLogHex32(uint32_t value, std::string& out);
