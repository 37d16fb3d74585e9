// A sysop's file read whole on Windows: only a regular file, within its kind's limit.

#include <cstdio>

#include "board/board.h"
#include "board/board_error.h"
#include "files/output_file.h"

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFileBytes(const fs::path& path, std::size_t limit, const char* what) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) {
    throw BoardError(path.string() + ": cannot be read (" + error.message() + ")");
  }
  if (fs::is_directory(status)) {
    throw BoardError(path.string() + ": a directory, not a file");
  }
  if (!fs::is_regular_file(status)) {
    throw BoardError(path.string() + ": not a regular file");
  }
  auto too_large = [&](std::size_t size) {
    return BoardError(path.string() + ": " + std::to_string(size) + " bytes, more than " + what +
                      " may hold (" + std::to_string(limit) + " bytes)");
  };
  const uintmax_t size = fs::file_size(path, error);
  if (!error && size > limit) {
    throw too_large(static_cast<std::size_t>(size));
  }
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) {
    throw BoardError(path.string() + ": cannot be read");
  }
  output_file::NoteInput(-1, path);
  // One byte past the limit shows a file that grew while it was read.
  std::vector<uint8_t> bytes(limit + 1 < size + 4096 ? limit + 1 : size + 4096);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, file);
    got += n;
    if (n == 0) {
      break;
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    throw BoardError(path.string() + ": read failed");
  }
  if (got > limit) {
    throw too_large(got);
  }
  bytes.resize(got);
  return bytes;
}
