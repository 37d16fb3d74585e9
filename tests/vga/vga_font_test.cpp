#include "hosts/vga/vga_font.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hosts/vga/vga_rom_font.h"
#include "tests/support/test_pc.h"

namespace {

// Glyph byte i holds i modulo 256, so a test can work out what a row should contain. glyph_bytes
// is independent of the header, which lets a case promise more glyphs than it holds.
std::vector<uint8_t> Psf1(uint8_t mode, uint8_t height, size_t glyph_bytes) {
  std::vector<uint8_t> bytes = {0x36, 0x04, mode, height};
  for (size_t i = 0; i < glyph_bytes; ++i) {
    bytes.push_back(static_cast<uint8_t>(i));
  }
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream closes at the end of the statement, so the file is complete on return.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void WriteGzip(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  // A failed ASSERT leaves only this helper; the failure is recorded, but the calling test goes
  // on.
  ASSERT_NE(file, nullptr);
  gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
  // Closing writes out the last of the compressed data, so the file cannot be read in full before
  // this.
  gzclose(file);
}

// The SHA-256 of the glyphs' bytes, as sha256sum gives it.
std::string Sha256(const std::vector<uint8_t>& bytes) {
  TestPc pc;  // for its temporary directory
  const std::filesystem::path path = pc.PathOf("glyphs.bin");
  WriteFile(path, bytes);
  FILE* pipe = ::popen(("sha256sum '" + path.string() + "'").c_str(), "r");
  char digest[65] = {};
  const bool read = pipe != nullptr && std::fread(digest, 1, 64, pipe) == 64;
  if (pipe != nullptr) {
    ::pclose(pipe);
  }
  return read ? std::string(digest) : "sha256sum did not run";
}

// Glyph for glyph the IBM VGA ROM's, against raw dumps of its fonts (spacerace/romfont,
// font-bin/IBM_VGA_8x16.bin and IBM_VGA_8x8.bin, commit 73f2ba68): each checksum is the
// dump's. The 8x8 font is the CGA's, which draws 7 glyphs otherwise than the VGA's.
TEST(VgaFont, TheBuiltInGlyphsAreTheVgaRomsOwn) {
  const VgaFonts& fonts = RomVgaFonts();
  ASSERT_EQ(fonts.font_8x16.height, 16);
  ASSERT_EQ(fonts.font_8x8.height, 8);
  std::vector<uint8_t> glyphs_8x16;
  for (int glyph = 0; glyph < 256; ++glyph) {
    const auto& lines = fonts.font_8x16.glyphs[glyph];
    glyphs_8x16.insert(glyphs_8x16.end(), lines.begin(), lines.begin() + 16);
  }
  EXPECT_EQ(Sha256(glyphs_8x16),
            "a8bad6fd78475a6bc2a05438c19207a9bb8c0f4f4099f60384e158cdc3eba580");

  const std::set<int> cga_glyphs = {0x05, 0x06, 0x0F, '2', ';', 'S', 0xED};
  std::vector<uint8_t> glyphs_8x8;
  for (int glyph = 0; glyph < 256; ++glyph) {
    if (!cga_glyphs.contains(glyph)) {
      const auto& lines = fonts.font_8x8.glyphs[glyph];
      glyphs_8x8.insert(glyphs_8x8.end(), lines.begin(), lines.begin() + 8);
    }
  }
  EXPECT_EQ(Sha256(glyphs_8x8), "1d0d02915fe5cf675a731518f3f1872960e33af9930b44b2f725817f4b96d4ae");
  // Where the VGA differs from the font it follows: the broken bar and the dotted zero.
  EXPECT_EQ(fonts.font_8x16.Row('|', 6), 0x00) << "the bar is broken";
  EXPECT_NE(fonts.font_8x16.Row('0', 6), fonts.font_8x16.Row('O', 6)) << "the zero has a dot";
}

TEST(VgaFont, AFontThatCannotBeUsedIsOneLineNamingThePath) {
  TestPc pc;  // for its temporary directory
  const std::filesystem::path plain = pc.PathOf("plain.psf");
  WriteFile(plain, Psf1(0x00, 16, 256 * 16));
  EXPECT_EQ(LoadPsf1Font(plain, 16).Row(1, 0), 16);  // uncompressed is read too

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool gzip;
    int height;
    const char* why;
  };
  const std::vector<Case> cases = {
      {.name = "text",
       .bytes = {'h', 'e', 'l', 'l', 'o'},
       .gzip = true,
       .height = 16,
       .why = "is not a PSF1 font"},
      {.name = "empty", .bytes = {}, .gzip = false, .height = 16, .why = "is not a PSF1 font"},
      {.name = "eight lines",
       .bytes = Psf1(0x02, 8, 256 * 8),
       .gzip = true,
       .height = 16,
       .why = "has glyphs 8 lines high, not 16"},
      {.name = "cut short",
       .bytes = Psf1(0x00, 16, 255 * 16),
       .gzip = true,
       .height = 16,
       .why = "is cut short"},
      {.name = "512 glyphs cut at 256",
       .bytes = Psf1(0x01, 8, 256 * 8),
       .gzip = true,
       .height = 8,
       .why = "is cut short"},
      {.name = "too large",
       .bytes = Psf1(0x00, 16, 300 * 1024),
       .gzip = true,
       .height = 16,
       .why = "is too large for a console font"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = pc.PathOf(std::string(c.name) + ".psf.gz");
    if (c.gzip) {
      WriteGzip(path, c.bytes);
    } else {
      WriteFile(path, c.bytes);
    }
    try {
      LoadPsf1Font(path, c.height);
      ADD_FAILURE() << "loaded";
    } catch (const FontError& error) {
      EXPECT_EQ(std::string(error.what()), "font " + path.string() + ": " + c.why);
    }
  }

  // A font file that never ends is not read at all: neither a device nor a FIFO with no
  // writer, which would wait for ever.
  std::filesystem::create_symlink("/dev/zero", pc.PathOf("zero.psf.gz"));
  ASSERT_EQ(::mkfifo(pc.PathOf("fifo.psf.gz").c_str(), 0600), 0);
  for (const char* name : {"zero.psf.gz", "fifo.psf.gz"}) {
    SCOPED_TRACE(name);
    try {
      LoadPsf1Font(pc.PathOf(name), 16);
      ADD_FAILURE() << "loaded";
    } catch (const FontError& error) {
      EXPECT_EQ(std::string(error.what()), "font " + pc.PathOf(name).string() +
                                               ": is not a regular file (a device or a FIFO)");
    }
  }

  const std::filesystem::path missing = pc.PathOf("nowhere");
  try {
    LoadPsf1Font(missing, 16);
    ADD_FAILURE() << "loaded";
  } catch (const FontError& error) {
    EXPECT_EQ(std::string(error.what()),
              "font " + missing.string() + ": cannot be opened (No such file or directory)");
  }
}

}  // namespace

namespace {

// The fuzz target's property on damaged copies of the page's font, so every build checks it
// (under the sanitizers in the asan preset): a font or a FontError, never a read past the
// bytes.
TEST(VgaFont, DamagedFontsGiveAFontOrAnError) {
  std::vector<uint8_t> original = Psf1Bytes(RomVgaFonts().font_8x16);
  ASSERT_EQ(ParsePsf1(original, 16, "whole").glyphs, RomVgaFonts().font_8x16.glyphs);
  // With a Unicode table after the glyphs, as console fonts have, which the reader skips.
  original[2] = 0x02;
  original.insert(original.end(), 1024, 0xFF);
  std::mt19937 random(11);
  int fonts = 0;
  int errors = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes = original;
    bytes.resize(random() % (bytes.size() + 1));
    for (int flips = static_cast<int>(random() % 4); flips > 0 && !bytes.empty(); --flips) {
      bytes[random() % std::min<size_t>(bytes.size(), 8)] = static_cast<uint8_t>(random());
    }
    try {
      ParsePsf1(bytes, 16, "damaged");
      ++fonts;
    } catch (const FontError&) {
      ++errors;
    }
  }
  EXPECT_GT(fonts, 0);
  EXPECT_GT(errors, 0);
}

}  // namespace
