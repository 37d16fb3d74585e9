/*
 * Checks the reading of PSF1 console fonts in three ways: the system's fonts must hold known
 * shapes, hand-built bad files must be refused, and randomly damaged data must end in a font or a
 * FontError. The helpers build a font in memory and write it plain or gzipped, and each refusal is
 * compared with the whole error message, path included. The first and last tests read the real
 * fonts from VgaFontDirectory().
 */
#include "hosts/vga/vga_font.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

TEST(VgaFont, TheSystemFontsLoadInCodePage437Order) {
  const VgaFonts fonts = LoadVgaFonts(VgaFontDirectory());
  // The heights bound the line loops below, so a wrong one stops the test here.
  ASSERT_EQ(fonts.font_8x16.height, 16);
  ASSERT_EQ(fonts.font_8x8.height, 8);
  for (const VgaFont* font : {&fonts.font_8x16, &fonts.font_8x8}) {
    SCOPED_TRACE(font->height);
    for (int line = 0; line < font->height; ++line) {
      EXPECT_EQ(font->Row(0xDB, line), 0xFF) << "full block, line " << line;
      EXPECT_EQ(font->Row(' ', line), 0x00) << "space, line " << line;
    }
    // The horizontal line of 0xC4 reaches both edges of the glyph on some line.
    bool edge_to_edge = false;
    for (int line = 0; line < font->height; ++line) {
      edge_to_edge = edge_to_edge || font->Row(0xC4, line) == 0xFF;
    }
    EXPECT_TRUE(edge_to_edge);
  }
}

TEST(VgaFont, AFontThatCannotBeUsedIsOneLineNamingThePath) {
  TestPc pc;  // for its temporary directory
  const std::filesystem::path plain = pc.PathOf("plain.psf");
  WriteFile(plain, Psf1(0x00, 16, 256 * 16));
  // Glyph 1 starts at byte 1 * 16 of the glyph data, and the fill pattern puts the value 16 there.
  EXPECT_EQ(LoadPsf1Font(plain, 16).Row(1, 0), 16);  // uncompressed is read too

  // height is the one asked of the loader, which may differ from the one in the header. why is the
  // part of the message after the path.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool gzip;
    int height;
    const char* why;
  };
  // "cut short" holds 255 * 16 = 4080 of 4096 glyph bytes. Mode 0x01 promises 512 glyphs of 8
  // bytes, also 4096, while that case holds only 2048.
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
    // The name ends in .gz even for the case written plain, so the contents and not the name tell
    // whether a file is compressed.
    const std::filesystem::path path = pc.PathOf(std::string(c.name) + ".psf.gz");
    if (c.gzip) {
      WriteGzip(path, c.bytes);
    } else {
      WriteFile(path, c.bytes);
    }
    try {
      LoadPsf1Font(path, c.height);
      // Reached only when nothing was thrown; without it a wrongly accepted font would pass
      // unnoticed.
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
    LoadVgaFonts(missing);
    ADD_FAILURE() << "loaded";
  } catch (const FontError& error) {
    // The message names the 8x16 file, so that is the font whose failure must be reported when the
    // whole directory is missing.
    EXPECT_EQ(std::string(error.what()), "font " + (missing / vga_font::k8x16File).string() +
                                             ": cannot be opened (No such file or directory)");
  }
}

}  // namespace

namespace {

// The fuzz target's property on damaged copies of the real font, so every build checks it
// (under the sanitizers in the asan preset): a font or a FontError, never a read past the
// bytes.
TEST(VgaFont, DamagedFontsGiveAFontOrAnError) {
  // Holds the font unpacked. The damage is done after decompression, so it reaches the parser
  // instead of being caught as a broken gzip stream.
  std::vector<uint8_t> original;
  {
    gzFile file = gzopen((VgaFontDirectory() / vga_font::k8x16File).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint8_t buffer[8192];
    for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;) {
      original.insert(original.end(), buffer, buffer + got);
    }
    gzclose(file);
  }
  // The fixed seed makes the same damage on each run for the same font file, so a failing round
  // can be repeated.
  std::mt19937 random(11);
  int fonts = 0;
  int errors = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes = original;
    // The + 1 lets the full length be drawn; without it each copy would lose at least one byte.
    bytes.resize(random() % (bytes.size() + 1));
    // Overwrites up to three bytes, all within the first 8, so the four header bytes are hit
    // often. The empty test also keeps the modulus below from dividing by zero.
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
  // Both outcomes must occur, or the damage was too weak or too strong to exercise both paths.
  EXPECT_GT(fonts, 0);
  EXPECT_GT(errors, 0);
}

}  // namespace
