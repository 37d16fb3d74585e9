#pragma once

// SAUCE, the record that art tools append to a file: the last 128 bytes, "SAUCE00" first,
// optionally preceded by a comment block ("COMNT" and 64 bytes a line) and, before both, an
// end-of-file byte 0x1A. Everything is little-endian.
//
//   offset  size  field
//   0       7     "SAUCE" "00"
//   7       35    title         (space or zero padded)
//   42      20    author
//   62      20    group
//   82      8     date CCYYMMDD
//   90      4     original file size
//   94      1     data type     (1 character, 5 binary text, 6 XBin)
//   95      1     file type     (for binary text: the width in columns over two)
//   96      8     four 16-bit type infos (for character art: width, then rows)
//   104     1     comment lines
//   105     1     flags         (bit 0: iCE colours, bit 7 a bright background, no blink)
//   106     22    font name

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct Sauce {
  std::string title;
  std::string author;
  std::string group;
  uint8_t data_type = 0;
  uint8_t file_type = 0;
  uint16_t info1 = 0;
  uint16_t info2 = 0;
  bool ice = false;
  std::vector<std::string> comments;
  std::string date;        // CCYYMMDD
  uint32_t file_size = 0;  // the content's, in bytes
  uint8_t flags = 0;       // all of them; `ice` is bit 0
  std::string font;        // the font's name, "IBM VGA" for the PC's own
};

struct SaucedFile {
  std::span<const uint8_t> content;  // the bytes before the record and its comments
  std::optional<Sauce> sauce;
};

namespace sauce {
constexpr std::size_t kRecordBytes = 128;
constexpr std::size_t kCommentLineBytes = 64;
constexpr uint8_t kDataTypeCharacter = 1;
constexpr uint8_t kDataTypeBinaryText = 5;
constexpr uint8_t kDataTypeXBin = 6;
constexpr uint8_t kFileTypeAnsi = 1;        // of character art
constexpr uint8_t kFileTypeAnsiMation = 2;  // ANSI that moves: drawn over itself in time
constexpr uint8_t kFlagIce = 0x01;
constexpr uint8_t kFlagNineDotLetters = 0x04;  // letter spacing (bits 1-2) 2: 9 dots
constexpr uint8_t kFlagLegacyAspect = 0x08;    // aspect ratio (bits 3-4) 1: a CRT's tall dots
}  // namespace sauce

// Splits a file into its content and its SAUCE record, when it has one. A record whose
// comment block is missing or cut keeps its fields and loses only the comments. The content
// keeps the end-of-file byte before the record: each format knows where its data ends.
SaucedFile ReadSauce(std::span<const uint8_t> file);

// What goes after a file's content: the end-of-file byte, the comment block when there are
// comments, and the record. Fields too long for the record are cut; `ice` sets its flag.
std::vector<uint8_t> SauceBytes(const Sauce& sauce);

// A SAUCE field or a module's name, code page 437 bytes from a file anyone may have made,
// as UTF-8 fit to print on a terminal or a page: each character as its glyph, the control
// codes 0x00-0x1F and 0x7F as \xNN, so that none of them acts.
std::string VisibleCp437(std::string_view text);
