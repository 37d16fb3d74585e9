// The look test boards as DOS adverts in DOSBox: RUNNER.EXE copies the screen and the VGA's
// look (the attribute controller's blink bit, the font block shown and a hash of its
// glyphs, the DAC's text colours) before the show, while the message runs and after it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pc/video_bios.h"
#include "tests/dos/dosbox_session.h"
#include "tests/look/look_boards.h"
#include "vpc/parts/vga_dac.h"

namespace fs = std::filesystem;

namespace {

// One limit for the whole session, in real time: the three programs run one after another inside
// it, and DOSBox is killed when it runs out.
constexpr auto kTimeLimit = std::chrono::seconds(150);
constexpr int kBlinkEnable = 0x08;
constexpr int kEightDotCells = 0x01;
// The checks below use two values of this field: 0 is the 25 MHz clock and 0x04 the 28 MHz one.
constexpr int kDotClockBits = 0x0C;

// Builds the number that the runner's dac values are compared with. Each part must stay below 64,
// as a DAC part does, or it would spill into the next field: 42, 21, 0 gives 42 * 4096 + 21 * 64 =
// 173376.
uint32_t Packed(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint32_t>(red) << 12 | static_cast<uint32_t>(green) << 6 | blue;
}
// Goes the way the hardware does: the text colour picks a palette register's value, and that value
// picks the DAC colour. Callers pass 0 to 15.
uint32_t Standard(int text_colour) {
  const DacColour colour = EgaColour(kTextColourRegister[static_cast<std::size_t>(text_colour)]);
  return Packed(colour.red, colour.green, colour.blue);
}
uint32_t XBinFontHash() {
  uint32_t hash = 2166136261u;
  for (int glyph = 0; glyph < 256; ++glyph) {
    for (int line = 0; line < 16; ++line) {
      hash = (hash ^ look::XBinGlyphRow(glyph, line)) * 16777619u;
    }
  }
  return hash;
}

// Must return void, because ASSERT_EQ returns from the function on failure. The shell quotes keep
// a path with blanks in one piece.
void MakeDosAdvert(const std::string& board, const fs::path& out) {
  const std::string command = std::string(BBSAD_MAKE) + " '" + BBSAD_LOOK_BOARDS + "/" + board +
                              "' --dos -o '" + out.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Before and after: the same look, blinking on, the user's font, the standard colours.
void ExpectUsersLookBack(const RunnerResult& run) {
  ASSERT_EQ(run.looks.size(), 3u);
  const ScreenLook& before = run.looks.front();
  const ScreenLook& after = run.looks.back();
  // The first look must blink, or an equal value afterwards would not show that blinking was
  // switched back on.
  EXPECT_NE(before.mode_control & kBlinkEnable, 0);
  EXPECT_EQ(after.mode_control, before.mode_control);
  EXPECT_EQ(after.map_select, before.map_select);
  EXPECT_EQ(before.clocking_mode & kEightDotCells, 0) << "a text mode's 9-dot cells";
  EXPECT_EQ(after.clocking_mode, before.clocking_mode);
  EXPECT_EQ(after.miscellaneous, before.miscellaneous) << "the dot clock is the text mode's";
  EXPECT_EQ(after.panning, before.panning);
  EXPECT_EQ(after.font_hash, before.font_hash) << "the user's font is back";
  ASSERT_EQ(after.dac.size(), 17u);
  EXPECT_EQ(after.dac[0], 0u);
  for (int c = 0; c < 16; ++c) {
    // Checked against the standard colours, not the first copy. Entry 0 of dac is register 0, so
    // text colour c sits at 1 + c.
    EXPECT_EQ(after.dac[static_cast<std::size_t>(1 + c)], Standard(c)) << "text colour " << c;
  }
}

TEST(DosBoxLook, IceColoursAndAnXBinsOwnPaletteAndFont) {
  DosBoxSession session;
  MakeDosAdvert("ice-sauce", session.Drive() / "ICES.EXE");
  MakeDosAdvert("ice-sequence", session.Drive() / "ICEQ.EXE");
  MakeDosAdvert("xbin-look", session.Drive() / "XBIN.EXE");
  // The message runs from about 4.4 s (80 ticks) on; a copy at 120, the key at 150.
  for (const char* name : {"ICES", "ICEQ", "XBIN"}) {
    // The plus asks for the looks; 150 is the key's tick and 120 the copy's. At 54.9 ms a tick the
    // copy falls at about 6.6 s and the key at about 8.2 s, so the copy catches the message still
    // running.
    session.Command(std::string("RUNNER +") + name + " " + name + ".EXE 150 120");
  }
  ASSERT_TRUE(session.Run(kTimeLimit)) << session.Log();

  for (const char* name : {"ICES", "ICEQ"}) {
    SCOPED_TRACE(name);
    const RunnerResult run = session.Result(name);
    ASSERT_EQ(run.Value("exec_error"), 0);
    EXPECT_EQ(run.Value("exit"), 0);
    ASSERT_EQ(run.screens.size(), 3u);
    ASSERT_EQ(run.looks.size(), 3u);
    const DosScreen& advert = run.screens[1];
    // With blinking off, bit 7 of an attribute belongs to the background, so the band can show
    // sixteen backgrounds, one a column.
    for (int b = 0; b < 16; ++b) {
      EXPECT_EQ(advert.Character(look::kBandColumn + b, look::kBandRow), '#');
      EXPECT_EQ(advert.Attribute(look::kBandColumn + b, look::kBandRow), look::BandAttribute(b))
          << "background " << b;
    }
    EXPECT_EQ(run.looks[1].mode_control & kBlinkEnable, 0) << "bit 7 brightens the background";
    EXPECT_EQ(run.looks[1].font_hash, run.looks[0].font_hash);
    EXPECT_EQ(run.looks[1].clocking_mode, run.looks[0].clocking_mode) << "the ROM's font: 9 dots";
    for (int c = 0; c < 16; ++c) {
      EXPECT_EQ(run.looks[1].dac[static_cast<std::size_t>(1 + c)], Standard(c));
    }
    ExpectUsersLookBack(run);
  }

  const RunnerResult run = session.Result("XBIN");
  ASSERT_EQ(run.Value("exec_error"), 0);
  EXPECT_EQ(run.Value("exit"), 0);
  ASSERT_EQ(run.screens.size(), 3u);
  ASSERT_EQ(run.looks.size(), 3u);
  // ASSERT stops at the first wrong cell; these 5 rows of 80 cells could otherwise give 800
  // messages.
  for (int row : {1, 5, 6, 7, 8}) {
    for (int column = 1; column <= 80; ++column) {
      const look::Cell cell = look::XBinCell(column, row);
      ASSERT_EQ(run.screens[1].Character(column, row), cell.character) << column << "," << row;
      ASSERT_EQ(run.screens[1].Attribute(column, row), cell.attribute) << column << "," << row;
    }
  }
  const ScreenLook& shown = run.looks[1];
  EXPECT_NE(shown.mode_control & kBlinkEnable, 0) << "this art blinks";
  EXPECT_EQ(shown.map_select, FontFunction::MapSelectOf(1));
  // The glyphs in cells of 8 dots, as they were drawn: the 640-dot mode's 25 MHz clock.
  EXPECT_NE(shown.clocking_mode & kEightDotCells, 0);
  EXPECT_EQ(shown.miscellaneous & kDotClockBits, 0);
  // The user's 9-dot cells need 80 * 9 = 720 dots a line and so the faster clock, where 8-dot
  // cells need 640.
  EXPECT_EQ(run.looks[0].miscellaneous & kDotClockBits, 0x04) << "28 MHz before";
  EXPECT_EQ(shown.panning & 0x0F, 0);
  // A panning value of 8 means no shift in 9-dot text cells, and 0 means no shift in 8-dot cells,
  // so the values differ although neither picture is moved.
  EXPECT_EQ(run.looks[0].panning & 0x0F, 8);
  EXPECT_EQ(shown.font_hash, XBinFontHash()) << "the screen shows the board's glyphs";
  // If the user's font already had this hash, the check above would pass with no font loaded.
  EXPECT_NE(run.looks[0].font_hash, XBinFontHash());
  ASSERT_EQ(shown.dac.size(), 17u);
  const look::Colour colour0 = look::XBinColour(0);
  EXPECT_EQ(shown.dac[0], Packed(colour0.red, colour0.green, colour0.blue));
  for (int c = 0; c < 16; ++c) {
    const look::Colour colour = look::XBinColour(c);
    EXPECT_EQ(shown.dac[static_cast<std::size_t>(1 + c)],
              Packed(colour.red, colour.green, colour.blue))
        << "text colour " << c;
  }
  ExpectUsersLookBack(run);
}

}  // namespace
