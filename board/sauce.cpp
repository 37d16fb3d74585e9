#include "board/sauce.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kSauceId[] = "SAUCE00";
constexpr char kCommentId[] = "COMNT";
constexpr std::size_t kCommentIdBytes = 5;
constexpr uint8_t kIceFlag = 0x01;

// A field as text: cut at the first zero, trailing blanks dropped.
std::string Field(std::span<const uint8_t> record, std::size_t offset, std::size_t size) {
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

  std::size_t content_end = file.size() - sauce::kRecordBytes;
  const std::size_t lines = record[104];
  const std::size_t block = kCommentIdBytes + lines * sauce::kCommentLineBytes;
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
