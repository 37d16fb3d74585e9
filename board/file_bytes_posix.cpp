// A sysop's file read whole on POSIX: opened without waiting, only a regular file, within
// its kind's limit.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/board.h"
#include "board/board_error.h"
#include "files/output_file.h"

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFileBytes(const fs::path& path, std::size_t limit, const char* what) {
  // Opened without waiting, so that a FIFO with no writer is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw BoardError(path.string() + ": cannot be read (" + std::strerror(errno) + ")");
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) {
    throw BoardError(path.string() + ": cannot be read (" + std::strerror(errno) + ")");
  }
  if (S_ISDIR(facts.st_mode)) {
    throw BoardError(path.string() + ": a directory, not a file");
  }
  if (!S_ISREG(facts.st_mode)) {
    const char* kind = S_ISCHR(facts.st_mode)    ? "a character device"
                       : S_ISBLK(facts.st_mode)  ? "a block device"
                       : S_ISFIFO(facts.st_mode) ? "a FIFO"
                       : S_ISSOCK(facts.st_mode) ? "a socket"
                                                 : "not a regular file";
    throw BoardError(path.string() + ": " + kind + ", not a regular file");
  }
  auto too_large = [&](std::size_t size) {
    return BoardError(path.string() + ": " + std::to_string(size) + " bytes, more than " + what +
                      " may hold (" + std::to_string(limit) + " bytes)");
  };
  if (static_cast<uintmax_t>(facts.st_size) > limit) {
    throw too_large(static_cast<std::size_t>(facts.st_size));
  }
  output_file::NoteInput(fd, path);
  // One byte past the limit shows a file that grew while it was read.
  std::vector<uint8_t> bytes(limit + 1 < static_cast<std::size_t>(facts.st_size) + 4096
                                 ? limit + 1
                                 : static_cast<std::size_t>(facts.st_size) + 4096);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw BoardError(path.string() + ": read failed (" + std::strerror(errno) + ")");
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    throw too_large(got);
  }
  bytes.resize(got);
  return bytes;
}
