#pragma once

// Reads a frame log back (docs/frame-log.md): its frames, keys and sound blocks in order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LoggedFrame {
  uint64_t show_us = 0;
  uint64_t wall_us = 0;
  // The picture's fields as the log wrote them; equal exactly when the pictures are.
  std::string picture;
  // The same with the ROM's glyphs for any font: the picture on a host that loads none.
  std::string picture_in_rom_font;
  int columns = 0;
  int rows = 0;
  bool blink = true;
  std::string font;
  std::string colours;  // 16 x 3 bytes in hex, 0-63 each
  std::string cells;    // character and attribute per cell in hex
  // Where the cursor stands (1-based); not part of the picture, since hosts draw its
  // blink each in their own way.
  int cursor_column = 1;
  int cursor_row = 1;
};

struct LoggedSound {
  uint64_t first_sample = 0;
  uint64_t samples = 0;
  std::string crc32;
};

struct FrameLogRecord {
  std::string host;
  bool fonts = true;  // the host shows a font the program loads
  std::vector<LoggedFrame> frames;
  std::vector<LoggedSound> sound;
  std::optional<uint64_t> key_show_us;  // the first key the host typed
  std::optional<uint64_t> key_wall_us;
  std::optional<uint64_t> origin_wall_us;  // what the wall times count from, on the host's clock
  std::optional<uint64_t> end_show_us;     // the program's end
  std::optional<uint64_t> end_wall_us;
};

// The log in `path`; on a file that is not a frame log, nothing and a one-line `error`
// naming the file and the line.
std::optional<FrameLogRecord> ReadFrameLog(const std::string& path, std::string& error);
// The same from the log's text.
std::optional<FrameLogRecord> ParseFrameLog(const std::string& text, std::string& error);
