/*
 * Turns PSF1 font files into glyph tables and glyph tables back into PSF1 bytes. Loading reads the
 * whole file into memory, decompressed if need be, and hands the bytes to the parser, which checks
 * magic, glyph height and length before it copies a glyph. Failures on the way leave as a
 * FontError that names the path.
 */
#include "hosts/vga/vga_font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// PSF1: two magic bytes, a mode byte (bit 0: 512 glyphs, bit 1: a Unicode table follows)
// and the glyph height; then the glyphs, `height` bytes each.
constexpr uint8_t kMagic0 = 0x36;
constexpr uint8_t kMagic1 = 0x04;
constexpr uint8_t kMode512 = 0x01;
constexpr size_t kHeaderBytes = 4;
// A console font is a few kilobytes; more than this is not one (or a decompression bomb).
constexpr size_t kMaxFileBytes = 256 * 1024;

struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& why) {
  throw FontError("font " + path.string() + ": " + why);
}

// Returns the file's contents after decompression. The size limit is applied twice, to the file on
// disk and to what it unpacks to, because a small gzip file can expand far beyond its own size.
std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
  // Opened without waiting, so that a FIFO is refused rather than waited on; only a regular
  // file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(path, std::string("cannot be opened (") + std::strerror(errno) + ")");
  }
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    ::close(fd);
    Fail(path, S_ISDIR(facts.st_mode) ? "is a directory, not a font file"
                                      : "is not a regular file (a device or a FIFO)");
  }
  if (static_cast<uintmax_t>(facts.st_size) > kMaxFileBytes) {
    ::close(fd);
    Fail(path, "is too large for a console font");
  }
  // zlib passes uncompressed data through unchanged, so plain and gzip fonts share this path. On
  // success the gzFile owns the descriptor and gzclose closes it; only when gzdopen fails must it
  // be closed here.
  std::unique_ptr<gzFile_s, GzCloser> file(gzdopen(fd, "rb"));
  if (!file) {
    ::close(fd);
    Fail(path, "cannot be opened (not enough memory)");
  }
  // One byte more than the limit, so that a full buffer means too large, while a file of exactly
  // the limit still passes.
  std::vector<uint8_t> bytes(kMaxFileBytes + 1);
  size_t filled = 0;
  // gzread may return fewer bytes than asked for, so reading goes on until it reports the end with
  // 0 or the buffer is full.
  while (filled < bytes.size()) {
    const int got =
        gzread(file.get(), bytes.data() + filled, static_cast<unsigned>(bytes.size() - filled));
    if (got < 0) {
      int code = 0;
      const char* message = gzerror(file.get(), &code);
      Fail(path, std::string("cannot be read (") + (message != nullptr ? message : "?") + ")");
    }
    if (got == 0) {
      break;
    }
    filled += static_cast<size_t>(got);
  }
  if (filled > kMaxFileBytes) {
    Fail(path, "is too large for a console font");
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

VgaFont LoadPsf1Font(const std::filesystem::path& path, int height) {
  return ParsePsf1(ReadWhole(path), height, path);
}

VgaFont ParsePsf1(const std::vector<uint8_t>& bytes,
                  int height,
                  const std::filesystem::path& path) {
  if (bytes.size() < kHeaderBytes || bytes[0] != kMagic0 || bytes[1] != kMagic1) {
    Fail(path, "is not a PSF1 font");
  }
  const int glyph_height = bytes[3];
  if (glyph_height != height) {
    Fail(path, "has glyphs " + std::to_string(glyph_height) + " lines high, not " +
                   std::to_string(height));
  }
  // The length check counts all 512 glyphs when the mode bit says so, although only the first 256
  // are copied below. At height 16 a 256-glyph file needs at least 4 + 4096 bytes; anything after
  // the glyphs is ignored.
  const size_t glyphs = (bytes[2] & kMode512) != 0 ? 512 : 256;
  if (bytes.size() < kHeaderBytes + glyphs * static_cast<size_t>(height)) {
    Fail(path, "is cut short");
  }
  VgaFont font;
  font.height = height;
  for (int glyph = 0; glyph < VgaFont::kGlyphs; ++glyph) {
    for (int line = 0; line < height; ++line) {
      font.glyphs[glyph][line] = bytes[kHeaderBytes + static_cast<size_t>(glyph * height + line)];
    }
  }
  return font;
}

// Mode 0 declares 256 glyphs and no table. Only the first `height` lines of each glyph are
// written, which is the layout ParsePsf1 reads back.
std::vector<uint8_t> Psf1Bytes(const VgaFont& font) {
  std::vector<uint8_t> bytes = {kMagic0, kMagic1, 0, static_cast<uint8_t>(font.height)};
  for (int glyph = 0; glyph < VgaFont::kGlyphs; ++glyph) {
    bytes.insert(bytes.end(), font.glyphs[glyph].begin(), font.glyphs[glyph].begin() + font.height);
  }
  return bytes;
}
