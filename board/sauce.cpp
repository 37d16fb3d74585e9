/*
 * Reads a SAUCE record off the end of a file, builds one for writing, and turns code page 437 text
 * into printable UTF-8. Reading works backwards from the last byte: the record, then the comment
 * block, then whatever content is left. Writing lays the same offsets out forwards, so a layout
 * change on one side needs the same change on the other.
 */
#include "board/sauce.h"

#include <algorithm>
#include <cstring>

#include "codepage/cp437.h"

namespace {

constexpr char kSauceId[] = "SAUCE00";
constexpr char kCommentId[] = "COMNT";
constexpr std::size_t kCommentIdBytes = 5;
constexpr uint8_t kIceFlag = sauce::kFlagIce;
constexpr uint8_t kEndOfFile = 0x1A;

// A field as text: cut at the first zero, trailing blanks dropped.
std::string Field(std::span<const uint8_t> record, std::size_t offset, std::size_t size) {
  // The bound is tested before the byte, so a field filled to its last byte needs no terminator.
  // Leading blanks stay; an all-blank field comes back empty.
  std::string text;
  for (std::size_t i = offset; i < offset + size && record[i] != 0; ++i) {
    text += static_cast<char>(record[i]);
  }
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

uint16_t Word(std::span<const uint8_t> record, std::size_t offset) {
  return static_cast<uint16_t>(record[offset] | record[offset + 1] << 8);
}

}  // namespace

SaucedFile ReadSauce(std::span<const uint8_t> file) {
  // Both early returns hand back the whole file with no record. The content is a view of the
  // caller's buffer, which must outlive the result.
  SaucedFile result{.content = file, .sauce = std::nullopt};
  if (file.size() < sauce::kRecordBytes) {
    return result;
  }
  const std::span<const uint8_t> record = file.last(sauce::kRecordBytes);
  if (std::memcmp(record.data(), kSauceId, sizeof kSauceId - 1) != 0) {
    return result;
  }
  Sauce found;
  found.title = Field(record, 7, 35);
  found.author = Field(record, 42, 20);
  found.group = Field(record, 62, 20);
  found.data_type = record[94];
  found.file_type = record[95];
  found.info1 = Word(record, 96);
  found.info2 = Word(record, 98);
  found.ice = (record[105] & kIceFlag) != 0;
  found.date = Field(record, 82, 8);
  found.file_size = static_cast<uint32_t>(Word(record, 90) | Word(record, 92) << 16);
  found.flags = record[105];
  found.font = Field(record, 106, 22);

  std::size_t content_end = file.size() - sauce::kRecordBytes;
  const std::size_t lines = record[104];
  // Two comment lines make a block of 5 + 2 * 64 = 133 bytes. In a 1000-byte file the record
  // starts at 872, the block at 739 and its first line at 744.
  const std::size_t block = kCommentIdBytes + lines * sauce::kCommentLineBytes;
  // The size test has to come before the compare: on a short file the subtraction would wrap below
  // zero.
  if (lines > 0 && content_end >= block &&
      std::memcmp(file.data() + content_end - block, kCommentId, kCommentIdBytes) == 0) {
    const std::size_t first = content_end - block + kCommentIdBytes;
    for (std::size_t line = 0; line < lines; ++line) {
      found.comments.push_back(
          Field(file, first + line * sauce::kCommentLineBytes, sauce::kCommentLineBytes));
    }
    content_end -= block;
  }
  result.content = file.first(content_end);
  result.sauce = std::move(found);
  return result;
}

std::vector<uint8_t> SauceBytes(const Sauce& sauce) {
  std::vector<uint8_t> out{kEndOfFile};
  // Works by index, so the vector may be reallocated between calls, but it must already be resized
  // to cover the field.
  auto text = [&out](std::size_t at, std::size_t size, const std::string& value, char pad) {
    for (std::size_t i = 0; i < size; ++i) {
      out[at + i] = static_cast<uint8_t>(i < value.size() ? value[i] : pad);
    }
  };
  auto word = [&out](std::size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  // The record keeps the count in one byte, so comments past the 255th are dropped.
  const std::size_t lines = std::min<std::size_t>(sauce.comments.size(), 255);
  if (lines > 0) {
    const std::size_t at = out.size();
    out.resize(at + kCommentIdBytes + lines * sauce::kCommentLineBytes);
    text(at, kCommentIdBytes, kCommentId, ' ');
    for (std::size_t line = 0; line < lines; ++line) {
      text(at + kCommentIdBytes + line * sauce::kCommentLineBytes, sauce::kCommentLineBytes,
           sauce.comments[line], ' ');
    }
  }
  // The record starts at 1 without comments and at 134 with two lines (1 + 133). Bytes 100 to 103
  // of it are not written below and stay zero.
  const std::size_t at = out.size();
  out.resize(at + sauce::kRecordBytes, 0);
  text(at, 7, kSauceId, ' ');
  text(at + 7, 35, sauce.title, ' ');
  text(at + 42, 20, sauce.author, ' ');
  text(at + 62, 20, sauce.group, ' ');
  text(at + 82, 8, sauce.date, ' ');
  word(at + 90, sauce.file_size & 0xFFFF);
  word(at + 92, sauce.file_size >> 16);
  out[at + 94] = sauce.data_type;
  out[at + 95] = sauce.file_type;
  word(at + 96, sauce.info1);
  word(at + 98, sauce.info2);
  out[at + 104] = static_cast<uint8_t>(lines);
  out[at + 105] = static_cast<uint8_t>(sauce.flags | (sauce.ice ? kIceFlag : 0));
  text(at + 106, 22, sauce.font, '\0');
  return out;
}

std::string VisibleCp437(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // Where char is signed, codes from 0x80 up would be negative and index outside the table.
    const auto code = static_cast<uint8_t>(c);
    if (code < 0x20 || code == 0x7F) {
      out += "\\x";
      out += kHex[code >> 4];
      out += kHex[code & 0x0F];
    } else {
      out += cp437::kToUtf8[code].View();
    }
  }
  return out;
}
