#pragma once

// Fonts in the PC console's PSF1 form (usually gzip-compressed), as the web page carries
// its glyphs. Glyph rows are one byte each, the leftmost dot in bit 7.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/vga/vga_glyphs.h"

// A font that cannot be read; what() is one line naming the file and what is wrong.
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a PSF1 font (plain or gzip) whose glyphs are `height` lines; throws FontError.
VgaFont LoadPsf1Font(const std::filesystem::path& path, int height);
// The font in a PSF1 file's (decompressed) bytes; `path` names it in errors.
VgaFont ParsePsf1(const std::vector<uint8_t>& bytes, int height, const std::filesystem::path& path);
// The font as a PSF1 file's bytes (256 glyphs, no Unicode table).
std::vector<uint8_t> Psf1Bytes(const VgaFont& font);
