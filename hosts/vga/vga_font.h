#pragma once

// The character generator's fonts, read at run time from the PC console fonts that the
// system installs (PSF1, usually gzip-compressed): the 8x16 code page 437 font of the
// 25-row screen and an 8x8 font for the 50-row screen. Glyph rows are one byte each, the
// leftmost dot in bit 7.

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

namespace vga_font {
// Where Debian's console-data puts its fonts.
constexpr const char* kDefaultDirectory = "/usr/share/consolefonts";
constexpr const char* k8x16File = "default8x16.psf.gz";
// console-data has no 8x8 font in code page 437 order; code page 865 differs from it only
// at 0x9B, 0x9D and 0xAF.
constexpr const char* k8x8File = "cp865-8x8.psf.gz";
}  // namespace vga_font

// Reads a PSF1 font (plain or gzip) whose glyphs are `height` lines; throws FontError.
VgaFont LoadPsf1Font(const std::filesystem::path& path, int height);
// The font in a PSF1 file's (decompressed) bytes; `path` names it in errors.
VgaFont ParsePsf1(const std::vector<uint8_t>& bytes, int height, const std::filesystem::path& path);
// Both fonts from `directory`; the BBSAD_FONT_DIR environment variable, when set, names the
// directory instead of the default.
VgaFonts LoadVgaFonts(const std::filesystem::path& directory);
std::filesystem::path VgaFontDirectory();
