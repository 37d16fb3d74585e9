/*
 * Records a show for a test and reads cast lines and WAV files back with small strict parsers.
 * ParseEvent walks a line from left to right, its helpers moving one shared index past what they
 * have read. Its mismatches are reported as test failures and parsing goes on, whereas ReadWav8
 * throws RecordError at the first fault it finds.
 */
#include "tests/record/record_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/test_pc.h"

namespace record_test {

ShowRecording Record(std::optional<uint64_t> key_at_us, std::vector<std::string> environment) {
  TestPc directory;  // a fresh directory, removed afterwards
  RecordOptions options;
  options.key_at_us = key_at_us;
  options.environment = std::move(environment);
  options.program_path = BBSAD_BUILT_PROGRAM;
  options.work_directory = directory.directory;
  return RecordShow(options);
}

namespace {

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A JSON string starting at line[at] (the opening quote); `at` ends after the closing one.
std::string JsonString(const std::string& line, size_t& at) {
  EXPECT_EQ(line[at], '"') << line.substr(0, 60);
  std::string out;
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') {
      EXPECT_GE(static_cast<unsigned char>(line[at]), 0x20) << "raw control character";
      out += line[at];
      continue;
    }
    const char escape = line[++at];
    switch (escape) {
      case 'u':
        AppendUtf8(static_cast<char32_t>(std::stoul(line.substr(at + 1, 4), nullptr, 16)), out);
        // This leaves the index on the last hex digit; the loop's own increment steps past it.
        at += 4;
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '"':
      case '\\':
      case '/':
        out += escape;
        break;
      default:
        ADD_FAILURE() << "unknown escape \\" << escape;
    }
  }
  EXPECT_LT(at, line.size()) << "unterminated string";
  ++at;
  return out;
}

void Expect(const std::string& line, size_t& at, const std::string& text) {
  EXPECT_EQ(line.substr(at, text.size()), text) << line.substr(0, 60);
  at += text.size();
}

}  // namespace

// In [1.25, "o", "A"] the number ends at index 5, the strings at 10 and 15, and the bracket brings
// the index to 16, the line's length. Text after the bracket fails the last check.
CastLine ParseEvent(const std::string& line) {
  CastLine event;
  size_t at = 0;
  Expect(line, at, "[");
  char* end = nullptr;
  event.time_s = std::strtod(line.c_str() + at, &end);
  EXPECT_NE(end, line.c_str() + at) << "no time";
  at = static_cast<size_t>(end - line.c_str());
  Expect(line, at, ", ");
  event.kind = JsonString(line, at);
  Expect(line, at, ", ");
  event.data = JsonString(line, at);
  Expect(line, at, "]");
  EXPECT_EQ(at, line.size());
  return event;
}

}  // namespace record_test

namespace {

// The top byte is widened before its shift because it would otherwise be an int, which cannot hold
// 0x80 or more shifted by 24.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

std::vector<uint8_t> ReadWav8(const std::filesystem::path& path, uint32_t& rate_hz) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  auto fail = [&](const char* why) {
    return RecordError("sound capture " + path.string() + ": " + why);
  };
  // A file that did not open yields no bytes and leaves the stream failed, which tells it apart
  // from an empty one.
  if (!in.eof() && !in) {
    throw fail("cannot be read");
  }
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    throw fail("is not a WAV file");
  }
  bool have_format = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = Le32(&bytes[at + 4]);
    const size_t body = at + 8;
    // The loop condition keeps body within the file, so this subtraction cannot wrap, whatever
    // size the chunk claims.
    if (size > bytes.size() - body) {
      throw fail("is cut short");
    }
    // The sample width ends at byte 16 of the body, hence the minimum. A shorter chunk is skipped
    // like an unknown one.
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      const uint16_t format = Le16(&bytes[body]);
      const uint16_t channels = Le16(&bytes[body + 2]);
      const uint16_t bits = Le16(&bytes[body + 14]);
      if (format != 1 || channels != 1 || bits != 8) {
        throw fail("is not 8-bit mono PCM");
      }
      rate_hz = Le32(&bytes[body + 4]);
      have_format = true;
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      if (!have_format) {
        throw fail("has its samples before their format");
      }
      return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(body + size));
    }
    // An odd-sized chunk is followed by a padding byte that its size leaves out: 5 bytes at offset
    // 20 put the next chunk at 26.
    at = body + size + (size & 1);
  }
  throw fail("holds no samples");
}
