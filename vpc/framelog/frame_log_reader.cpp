/*
 * Turns a frame log's text back into a FrameLogRecord. ReadFrameLog loads the file and passes its
 * text to ParseFrameLog, which has ParseObject split each line into a map of keys to text, then
 * picks the kind of record by which key is present. Number, Hex and ReadFrame check the fields
 * before they are stored. The first line that fails ends the reading with an error and no record.
 */
#include "vpc/framelog/frame_log_reader.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// The log's lines are flat objects of strings, whole numbers and booleans.
using Fields = std::map<std::string, std::string>;

// One position, i, moves along the line and is shared by the two lambdas. Values are kept as text
// without their quotes, so true and "true" read alike, and a repeated key keeps its last value. On
// false, `fields` may be partly filled.
bool ParseObject(const std::string& line, Fields& fields) {
  size_t i = 0;
  auto skip = [&] {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) != 0) {
      ++i;
    }
  };
  auto string = [&](std::string& out) {
    if (i >= line.size() || line[i] != '"') {
      return false;
    }
    const size_t end = line.find('"', i + 1);
    // Without a backslash find() gives npos, which is never less than `end`, so this refuses just
    // those strings with a backslash before the closing quote. Escapes are therefore never
    // decoded.
    if (end == std::string::npos || line.find('\\', i + 1) < end) {
      return false;
    }
    out = line.substr(i + 1, end - i - 1);
    i = end + 1;
    return true;
  };
  skip();
  if (i >= line.size() || line[i++] != '{') {
    return false;
  }
  skip();
  if (i < line.size() && line[i] == '}') {
    return i + 1 == line.size();
  }
  while (true) {
    skip();
    std::string key;
    if (!string(key)) {
      return false;
    }
    skip();
    if (i >= line.size() || line[i++] != ':') {
      return false;
    }
    skip();
    std::string value;
    if (i < line.size() && line[i] == '"') {
      if (!string(value)) {
        return false;
      }
    } else {
      const size_t start = i;
      // A bare value is a run of letters and digits. For -5 the run is empty and fails below; for
      // 1.5 it stops at the point, which is neither a comma nor a closing brace.
      while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) != 0)) {
        ++i;
      }
      value = line.substr(start, i - start);
      if (value.empty()) {
        return false;
      }
    }
    fields[key] = value;
    skip();
    if (i < line.size() && line[i] == ',') {
      ++i;
      // The next round demands a key, so a comma before the closing brace is refused.
      continue;
    }
    if (i < line.size() && line[i] == '}') {
      ++i;
      skip();
      return i == line.size();
    }
    return false;
  }
}

bool Number(const Fields& fields, const std::string& key, uint64_t& out) {
  const auto found = fields.find(key);
  // Nineteen digits is the longest length that cannot overflow: 9,999,999,999,999,999,999 is below
  // 2^64, about 1.8 x 10^19, while some twenty-digit numbers are not.
  if (found == fields.end() || found->second.empty() || found->second.size() > 19) {
    return false;
  }
  uint64_t value = 0;
  for (const char c : found->second) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  out = value;
  return true;
}

bool Hex(const std::string& text, size_t length) {
  if (text.size() != length) {
    return false;
  }
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return true;
}

bool ReadFrame(const Fields& fields, LoggedFrame& frame) {
  uint64_t columns = 0;
  uint64_t rows = 0;
  // The limits on columns and rows keep the narrowing to int and the cell count below in range: at
  // most 80 x 50 x 4 = 16,000 digits.
  if (!Number(fields, "show_us", frame.show_us) || !Number(fields, "wall_us", frame.wall_us) ||
      !Number(fields, "columns", columns) || !Number(fields, "rows", rows) || columns > 80 ||
      rows > 50 || !fields.contains("blink") || !fields.contains("font") ||
      !fields.contains("colours") || !fields.contains("cells")) {
    return false;
  }
  const std::string& blink = fields.at("blink");
  if (blink != "true" && blink != "false") {
    return false;
  }
  uint64_t cursor_column = 1;
  uint64_t cursor_row = 1;
  if (!Number(fields, "cursor_column", cursor_column) ||
      !Number(fields, "cursor_row", cursor_row) || cursor_column > 80 || cursor_row > 50) {
    return false;
  }
  frame.cursor_column = static_cast<int>(cursor_column);
  frame.cursor_row = static_cast<int>(cursor_row);
  frame.columns = static_cast<int>(columns);
  frame.rows = static_cast<int>(rows);
  frame.blink = blink == "true";
  frame.font = fields.at("font");
  frame.colours = fields.at("colours");
  frame.cells = fields.at("cells");
  // Sixteen colours of three bytes make 96 hex digits; a cell's two bytes make four, so 80 x 25
  // needs 8000.
  if (!Hex(frame.colours, 96) || !Hex(frame.cells, columns * rows * 4)) {
    return false;
  }
  // The two pictures differ just in the font's place: "80x25 true", then the font or "rom", then
  // colours and cells. A frame logged with font "rom" has both equal.
  const std::string size = std::to_string(columns) + "x" + std::to_string(rows) + " " + blink;
  const std::string look = " " + frame.colours + " " + frame.cells;
  frame.picture = size + " " + frame.font + look;
  frame.picture_in_rom_font = size + " rom" + look;
  return true;
}

}  // namespace

std::optional<FrameLogRecord> ParseFrameLog(const std::string& text, std::string& error) {
  FrameLogRecord record;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(lines, line)) {
    ++number;
    Fields fields;
    // A blank line fails here too, but the newline that ends the last line starts no further one.
    if (!ParseObject(line, fields)) {
      return fail("not a flat JSON object");
    }
    if (number == 1) {
      // Indexing gives an empty string for a key that is absent, so a missing version fails here,
      // while a missing "fonts" below counts as true.
      if (fields["frame_log"] != "1" || !fields.contains("host")) {
        return fail("not a frame log of version 1");
      }
      record.host = fields["host"];
      record.fonts = fields["fonts"] != "false";
    } else if (fields.contains("frame")) {
      LoggedFrame frame;
      if (!ReadFrame(fields, frame)) {
        return fail("a frame without its times, size, blink, font, colours or cells");
      }
      record.frames.push_back(std::move(frame));
    } else if (fields.contains("key")) {
      uint64_t show_us = 0;
      uint64_t wall_us = 0;
      if (!Number(fields, "show_us", show_us) || !Number(fields, "wall_us", wall_us)) {
        return fail("a key without its times");
      }
      // Later keys are checked but do not replace the first.
      if (!record.key_show_us) {
        record.key_show_us = show_us;
        record.key_wall_us = wall_us;
      }
    } else if (fields.contains("origin")) {
      uint64_t show_us = 0;
      uint64_t wall_us = 0;
      if (!Number(fields, "show_us", show_us) || !Number(fields, "wall_us", wall_us)) {
        return fail("an origin without its times");
      }
      // The show time has to be present and readable, though the record keeps just the wall time.
      record.origin_wall_us = wall_us;
    } else if (fields.contains("end")) {
      uint64_t show_us = 0;
      uint64_t wall_us = 0;
      if (!Number(fields, "show_us", show_us) || !Number(fields, "wall_us", wall_us)) {
        return fail("an end without its times");
      }
      record.end_show_us = show_us;
      record.end_wall_us = wall_us;
    } else if (fields.contains("sound")) {
      LoggedSound sound;
      if (!Number(fields, "sound", sound.first_sample) ||
          !Number(fields, "samples", sound.samples) || !Hex(fields["crc32"], 8)) {
        return fail("a sound block without its first sample, count or checksum");
      }
      sound.crc32 = fields["crc32"];
      record.sound.push_back(std::move(sound));
    } else {
      return fail("neither a frame, a key, an origin, an end nor a sound block");
    }
  }
  // No line at all was read, so there is no line number to name.
  if (number == 0) {
    error = "empty";
    return std::nullopt;
  }
  return record;
}

std::optional<FrameLogRecord> ReadFrameLog(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto record = ParseFrameLog(text.str(), error);
  if (!record) {
    error = path + ": " + error;
  }
  return record;
}
