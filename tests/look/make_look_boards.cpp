// make_look_boards DIR: writes four test boards of our own into DIR, each with art that
// asks for its own look:
//   ice-sauce/     ANSI art with bright backgrounds, iCE colours set by its SAUCE flag
//   ice-sequence/  the same art, iCE colours set by ESC[?33h in the art itself
//   xbin-look/     an XBin with its own 16 colours (colour 0 not black) and 8x16 font
//   xbin-ice/      the same XBin with its non-blink flag and a row of bright backgrounds
// Each has a short module and texts of its own. look_boards.h says what the art holds.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/look/look_boards.h"
#include "tests/vpc/kit/module_builder.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Esc(const std::string& sequence) {
  return "\x1B[" + sequence;
}

std::string Padded(const std::string& text, std::size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, ' ');
  return field;
}

// ANSI colour n is PC colour n with red and blue swapped, and yellow and cyan: its own
// inverse.
int AnsiColour(int pc_colour) {
  constexpr int kOrder[] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kOrder[pc_colour & 7];
}

// Row 1 a title, row look::kBandRow the 16 backgrounds under a bright white "#", each cell
// look::BandAttribute(b); blink (SGR 5) is what sets bit 7 for the bright ones.
std::string IceArt() {
  std::string art = Esc("0m") + Esc("2J") + Esc("1;1H") + Esc("1;37mICE COLOURS TEST");
  art += Esc(std::to_string(look::kBandRow) + ";" + std::to_string(look::kBandColumn) + "H");
  for (int background = 0; background < 16; ++background) {
    art += Esc("0;1;37;" + std::string(background >= 8 ? "5;" : "") +
               std::to_string(40 + AnsiColour(background)) + "m") +
           "#";
  }
  art += Esc("0m") + Esc("24;1H") + Esc("36mbright backgrounds, not blinking");
  return art;
}

std::string WithIceSauce(const std::string& content) {
  std::string record = "SAUCE00" + Padded("Ice Test", 35) + Padded("Quill", 20) +
                       Padded("Reef Guild", 20) + "20261225";
  record += std::string(4, '\0');
  record += '\x01';  // character art
  record += '\x01';  // ANSI
  record += std::string("\x50\x00\x19\x00", 4) + std::string(4, '\0');
  record += '\0';    // no comments
  record += '\x01';  // iCE colours
  record += std::string(22, '\0');
  return content + "\x1A" + record;
}

// With `ice`, the header's non-blink flag is set and row 3 holds the 16 backgrounds.
std::string XBinArt(bool ice = false) {
  std::string file = "XBIN\x1A";
  file += std::string("\x50\x00\x19\x00", 4);  // 80 x 25
  file += '\x10';                              // 16-line font
  file += ice ? '\x0B' : '\x03';               // palette and font, raw cells, non-blink
  for (int c = 0; c < 16; ++c) {
    const look::Colour colour = look::XBinColour(c);
    file += static_cast<char>(colour.red);
    file += static_cast<char>(colour.green);
    file += static_cast<char>(colour.blue);
  }
  for (int glyph = 0; glyph < 256; ++glyph) {
    for (int line = 0; line < 16; ++line) {
      file += static_cast<char>(look::XBinGlyphRow(glyph, line));
    }
  }
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      look::Cell cell = look::XBinCell(column, row);
      if (ice && row == look::kBandRow && column >= look::kBandColumn &&
          column < look::kBandColumn + 16) {
        cell = {'#', look::BandAttribute(column - look::kBandColumn)};
      }
      file += static_cast<char>(cell.character);
      file += static_cast<char>(cell.attribute);
    }
  }
  return file;
}

void WriteModule(const fs::path& path, uint16_t period) {
  module_builder::Module module;
  module.instruments.push_back(module_builder::SquareWave(32, 90));
  module_builder::Pattern& pattern = module.AddPattern();
  for (int row = 0; row < module_builder::kRows; row += 8) {
    pattern[static_cast<std::size_t>(row)][0] = {.period = period, .instrument = 1};
  }
  module.order = {0};
  module.WriteTo(path);
}

void WriteBoard(const fs::path& dir,
                const std::string& art_name,
                const std::string& art,
                const std::string& name) {
  fs::create_directories(dir);
  Write(dir / art_name, art);
  Write(dir / "texts.txt", "message: " + name +
                               " look test board: the art's own colours and "
                               "glyphs, then yours again.\nclosing: " +
                               name + " look test closing line\n");
  WriteModule(dir / "music.mod", module_builder::kPeriodC2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_look_boards DIR\n", stderr);
    return 2;
  }
  const fs::path dir = argv[1];
  WriteBoard(dir / "ice-sauce", "advert.ans", WithIceSauce(IceArt()), "SAUCE iCE");
  WriteBoard(dir / "ice-sequence", "advert.ans", Esc("?33h") + IceArt(), "Sequence iCE");
  WriteBoard(dir / "xbin-look", "advert.xb", XBinArt(), "XBin");
  WriteBoard(dir / "xbin-ice", "advert.xb", XBinArt(true), "XBin iCE");
  return 0;
}
