// Turns the IBM VGA's ROM fonts, as Debian's fonts-pc keeps them in outline form, into the
// glyph tables the VGA picture embeds: the VGA's 8x16 font and the CGA's 8x8, which the
// VGA's own 8x8 follows. Each glyph's outline is rendered by FreeType at its design height
// in whole pixels (the outlines are squares on the pixel grid, so nothing is smoothed).
//
//   make_vga_font VGA8.ttf CGA.ttf OUT.cpp

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "codepage/cp437.h"

namespace {

// Where the fonts keep the ROM's glyph at another character than code page 437's own
// mapping: the Greek letters 0xE0-0xEE are drawn there as the ROM draws them, and at the
// Greek letters themselves as Greek is written. Code 0 is blank.
const std::map<int, char32_t> kRomGlyphAt = {
    {0x00, 0x0020}, {0xE0, 0x0251}, {0xE1, 0x03D0}, {0xE2, 0x1D26}, {0xE3, 0x1D28},
    {0xE4, 0x2211}, {0xE5, 0x01A1}, {0xE7, 0x1D1B}, {0xE8, 0x0278}, {0xE9, 0x03F4},
    {0xEA, 0x2126}, {0xEB, 0x1E9F}, {0xED, 0x2205}, {0xEE, 0x2208},
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "make_vga_font: %s\n", why.c_str());
  std::exit(1);
}

using Glyphs = std::array<std::array<uint8_t, 16>, 256>;

Glyphs Render(FT_Library library, const char* path, int height) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, 0, &face) != 0) {
    Fail(std::string(path) + ": not a font FreeType reads");
  }
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(height)) != 0) {
    Fail(std::string(path) + ": cannot be set to " + std::to_string(height) + " pixels");
  }
  const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  Glyphs glyphs{};
  for (int code = 0; code < 256; ++code) {
    const auto at = kRomGlyphAt.find(code);
    const char32_t character = at != kRomGlyphAt.end() ? at->second : cp437::kToUnicode[code];
    const FT_UInt index = FT_Get_Char_Index(face, character);
    if (index == 0) {
      Fail(std::string(path) + ": has no glyph for code " + std::to_string(code));
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) !=
        0) {
      Fail(std::string(path) + ": cannot render code " + std::to_string(code));
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned y = 0; y < bitmap.rows; ++y) {
      for (unsigned x = 0; x < bitmap.width; ++x) {
        const bool lit = (bitmap.buffer[y * static_cast<unsigned>(bitmap.pitch) + x / 8] &
                          (0x80 >> (x % 8))) != 0;
        const int line = ascender - slot->bitmap_top + static_cast<int>(y);
        const int dot = slot->bitmap_left + static_cast<int>(x);
        if (lit && line >= 0 && line < height && dot >= 0 && dot < 8) {
          glyphs[code][line] = static_cast<uint8_t>(glyphs[code][line] | (0x80 >> dot));
        }
      }
    }
  }
  FT_Done_Face(face);
  return glyphs;
}

void WriteTable(std::ofstream& out, const char* name, const Glyphs& glyphs, int height) {
  out << "constexpr VgaFont " << name << "{\n    .height = " << height << ",\n    .glyphs = {{\n";
  for (int code = 0; code < 256; ++code) {
    out << "        {{";
    for (int line = 0; line < height; ++line) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", glyphs[code][line]);
      out << (line > 0 ? ", " : "") << byte;
    }
    out << "}},\n";
  }
  out << "    }}};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    Fail("usage: make_vga_font VGA8.ttf CGA.ttf OUT.cpp");
  }
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    Fail("FreeType does not start");
  }
  const Glyphs vga = Render(library, argv[1], 16);
  const Glyphs cga = Render(library, argv[2], 8);
  FT_Done_FreeType(library);
  std::ofstream out(argv[3]);
  out << "// Made by tools/make_vga_font.cpp from " << argv[1] << " and " << argv[2]
      << "; do not edit.\n\n#include \"hosts/vga/vga_rom_font.h\"\n\nnamespace {\n\n";
  WriteTable(out, "kVga8x16", vga, 16);
  WriteTable(out, "kCga8x8", cga, 8);
  out << "constexpr VgaFonts kRomFonts{.font_8x16 = kVga8x16, .font_8x8 = kCga8x8};\n\n"
         "}  // namespace\n\nconst VgaFonts& RomVgaFonts() {\n  return kRomFonts;\n}\n";
  out.close();
  if (!out) {
    Fail(std::string(argv[3]) + ": cannot be written");
  }
  return 0;
}
