// The look test boards' shows on the virtual PC. Each board gets a test program of its own
// that carries that board's block, as the advert made from it does, and runs the made
// advert's file: what the screen, the attribute controller, the character generator and
// the DAC hold while the advert is up, what the VGA picture shows, and that the user's
// look is back after the show.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hosts/vga/vga_picture.h"
#include "hosts/vga/vga_rom_font.h"
#include "show/program.h"
#include "tests/board/make_tool.h"
#include "tests/look/look_boards.h"
#include "tests/program/program_harness.h"

namespace {

namespace fs = std::filesystem;
using program_test::DecodeLoads;
using program_test::RegisterLoad;
using program_test::ShowRecorder;
using program_test::WaitFrame;

enum class Board { kIceSauce, kIceSequence, kXBin };
constexpr Board kBoardKind = static_cast<Board>(LOOK_KIND);
constexpr bool kIce = kBoardKind != Board::kXBin;
constexpr bool kXBin = kBoardKind == Board::kXBin;

constexpr uint64_t kKeyMs = 63 * 20 + 100 * 30 + 1500;
constexpr uint16_t kFirstFadeDelayMs = 20;
constexpr uint16_t kScrollerDelayMs = 100;

DacColour Standard(int text_colour) {
  return EgaColour(kTextColourRegister[static_cast<std::size_t>(text_colour)]);
}
DacColour BoardColour(int text_colour) {
  const look::Colour c = look::XBinColour(text_colour);
  return DacColour{c.red, c.green, c.blue};
}

struct Seen {
  uint16_t delay_ms = 0;
  DisplayFrame display;
};

struct ShowRun {
  std::vector<Seen> seen;  // the display at every wait
  std::vector<PortWrite> trace;
  int exit_code = -1;
};

fs::path MadeAdvert() {
  static TempDir dir;
  static const fs::path made = [] {
    const fs::path path = dir.path / "advert";
    const MakeResult result =
        RunMake({LOOK_BOARD_DIR, "-o", path.string(), "--program", BBSAD_BUILT_PROGRAM});
    EXPECT_EQ(result.status, 0) << result.output;
    return path;
  }();
  return made;
}

ShowRun RunShow(MachineConfig config, TestPc*& machine_out, std::unique_ptr<TestPc>& keep) {
  config.program_path = MadeAdvert();
  keep = std::make_unique<TestPc>(config);
  machine_out = keep.get();
  Machine& machine = keep->machine;
  ShowRun run;
  ShowRecorder recorder(machine, {ScriptedKeys::Char(kKeyMs, '\r', 0x1C)});
  recorder.on_wait = [&](const WaitFrame& frame) {
    run.seen.push_back(Seen{.delay_ms = frame.delay_ms, .display = machine.display.Frame()});
  };
  run.exit_code = machine.Run(&ProgramMain);
  run.trace = machine.port_trace.writes;
  return run;
}

const VgaFonts& Fonts() {
  static const VgaFonts& fonts = RomVgaFonts();
  return fonts;
}

TEST(AdvertLook, ShownWhileTheAdvertIsUpAndTheUsersLookBackAfter) {
  TestPc* pc = nullptr;
  std::unique_ptr<TestPc> keep;
  const ShowRun run = RunShow(MachineConfig{}, pc, keep);
  ASSERT_EQ(run.exit_code, 0);

  // The user's screen fades out in the user's look.
  int first_fade = 0;
  for (; first_fade < 63; ++first_fade) {
    const DisplayFrame& frame = run.seen[static_cast<std::size_t>(first_fade)].display;
    ASSERT_EQ(run.seen[static_cast<std::size_t>(first_fade)].delay_ms, kFirstFadeDelayMs);
    ASSERT_TRUE(frame.blink_enabled) << "wait " << first_fade;
    ASSERT_EQ(frame.font, nullptr) << "wait " << first_fade;
  }

  // The advert with its message, in the art's look.
  int scroller_frames = 0;
  for (const Seen& seen : run.seen) {
    if (seen.delay_ms != kScrollerDelayMs) {
      continue;
    }
    ++scroller_frames;
    const DisplayFrame& frame = seen.display;
    ASSERT_EQ(frame.blink_enabled, !kIce);
    if (kIce) {
      for (int b = 0; b < 16; ++b) {
        const ScreenCell& cell = frame.Cell(look::kBandColumn + b, look::kBandRow);
        ASSERT_EQ(cell.character, '#');
        ASSERT_EQ(cell.attribute, look::BandAttribute(b)) << "background " << b;
        ASSERT_EQ(frame.BackgroundColour(cell), b);
        ASSERT_FALSE(frame.Blinks(cell));
      }
    }
    for (int c = 0; c < 16; ++c) {
      ASSERT_EQ(frame.text_colours[static_cast<std::size_t>(c)],
                kXBin ? BoardColour(c) : Standard(c))
          << "text colour " << c;
    }
    ASSERT_EQ(frame.border, kXBin ? BoardColour(0) : DacColour{});
    if (kXBin) {
      ASSERT_NE(frame.font, nullptr);
      ASSERT_TRUE(frame.font->loaded.all());
      for (int glyph = 0; glyph < 256; ++glyph) {
        for (int line = 0; line < 16; ++line) {
          ASSERT_EQ(frame.font->Row(static_cast<uint8_t>(glyph), line),
                    look::XBinGlyphRow(glyph, line))
              << "glyph " << glyph << " line " << line;
        }
      }
      ASSERT_EQ(frame.Cell(1, 1).character, 'X');
      ASSERT_EQ(frame.Cell(11, 6).character, 90);
    } else {
      ASSERT_EQ(frame.font, nullptr);
    }
  }
  EXPECT_GT(scroller_frames, 10);

  // Afterwards: blinking, the user's font block and the standard colours, register 0 black.
  const Machine& machine = pc->machine;
  EXPECT_TRUE(machine.attributes.BlinkEnabled());
  EXPECT_EQ(machine.characters.MapSelect(), 0);
  EXPECT_EQ(machine.characters.Font(), nullptr);
  EXPECT_EQ(machine.dac.Register(0), DacColour{});
  for (int r = 1; r < 64; ++r) {
    ASSERT_EQ(machine.dac.Register(r), EgaColour(r)) << "register " << r;
  }
  const DisplayFrame after = machine.display.Frame();
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(after.text_colours[static_cast<std::size_t>(c)], Standard(c)) << c;
  }
}

// The VGA picture (the window's and the recorder's) of the advert: bright backgrounds that
// hold through both blink phases, the board's colours and the board's glyphs.
TEST(AdvertLook, TheVgaPictureShowsIt) {
  TestPc* pc = nullptr;
  std::unique_ptr<TestPc> keep;
  const ShowRun run = RunShow(MachineConfig{}, pc, keep);
  const Seen* advert = nullptr;
  for (const Seen& seen : run.seen) {
    advert = seen.delay_ms == kScrollerDelayMs ? &seen : advert;
  }
  ASSERT_NE(advert, nullptr);
  const DisplayFrame& frame = advert->display;
  VgaImage lit;
  VgaImage dark;
  DrawVgaPicture(frame, Fonts(), 0, lit);
  DrawVgaPicture(frame, Fonts(), vga_timing::kBlinkFrames, dark);
  if (kIce) {
    for (int b = 0; b < 16; ++b) {
      const int column0 = look::kBandColumn - 1 + b;
      const int y = (look::kBandRow - 1) * 16;
      for (const VgaImage* image : {&lit, &dark}) {
        // The ninth dot of '#' is background; line 0 of the glyph is blank in the ROM font.
        EXPECT_EQ(image->At(column0 * 9 + 8, y + 8), DacToRgb8(Standard(b))) << "background " << b;
        EXPECT_EQ(image->At(column0 * 9 + 4, y), DacToRgb8(Standard(b))) << "background " << b;
      }
    }
    EXPECT_TRUE(lit == dark) << "nothing on the advert blinks";
  } else {
    // Row 6 holds characters 80-159 in colours 2 + code % 14 on colour 0, in cells of 8
    // dots, as the glyphs were drawn, side by side without a ninth dot between them.
    EXPECT_TRUE(frame.eight_dot_cells);
    EXPECT_EQ(lit.width, VgaImage::kEightDotWidth);
    int differs_from_rom = 0;
    for (int column0 = 0; column0 < 80; ++column0) {
      const int code = 80 + column0;
      const Rgb8 ink = DacToRgb8(BoardColour(2 + code % 14));
      const Rgb8 paper = DacToRgb8(BoardColour(0));
      for (int line = 0; line < 16; ++line) {
        const uint8_t dots = look::XBinGlyphRow(code, line);
        differs_from_rom += dots != Fonts().font_8x16.Row(static_cast<uint8_t>(code), line);
        for (int dot = 0; dot < 8; ++dot) {
          ASSERT_EQ(lit.At(column0 * 8 + dot, 5 * 16 + line), (dots & (0x80 >> dot)) ? ink : paper)
              << "character " << code << " line " << line << " dot " << dot;
        }
      }
    }
    EXPECT_GT(differs_from_rom, 1000) << "the board's glyphs are not the ROM's";
  }
}

// The DAC as the program drives it: the board's colours are the reference the strobe puts
// up and the fade leaves from, register 0 included where the board's colour 0 is not black;
// the last fade-in ends on the standard colours.
TEST(AdvertLook, ThePaletteTraceGoesFromTheBoardsColoursBackToTheStandardOnes) {
  TestPc* pc = nullptr;
  std::unique_ptr<TestPc> keep;
  const ShowRun run = RunShow(MachineConfig{}, pc, keep);
  const std::vector<RegisterLoad> loads = DecodeLoads(run.trace);
  int register0_loads = 0;
  int board_references = 0;
  for (std::size_t i = 0; i + 65 <= loads.size(); ++i) {
    if (loads[i].index != 0) {
      continue;
    }
    ++register0_loads;
    bool board_reference = true;
    for (int c = 0; c < 16; ++c) {
      const RegisterLoad& load = loads[i + kTextColourRegister[static_cast<std::size_t>(c)]];
      const DacColour colour = BoardColour(c);
      board_reference = board_reference && load.bytes[0] == colour.red &&
                        load.bytes[1] == colour.green && load.bytes[2] == colour.blue;
    }
    board_references += board_reference;
  }
  if (kXBin) {
    EXPECT_EQ(board_references, 2 * 100 + 1)
        << "twice in each of the strobe's passes, and once more for the message";
    // The advert's fade: every register steps down from the board's colours, 0 included.
    EXPECT_GT(register0_loads, 200 * 3 + 60);
  } else {
    EXPECT_EQ(register0_loads, 0) << "register 0 stays the user's";
  }
  // The final fade-in: 64 passes over registers 1-64, ending on the standard colours.
  ASSERT_GE(loads.size(), 64u * 64u);
  for (std::size_t k = 0; k < 64 * 64; ++k) {
    const RegisterLoad& load = loads[loads.size() - 64 * 64 + k];
    ASSERT_EQ(load.index, k % 64 + 1);
  }
  for (int r = 1; r <= 64; ++r) {
    const RegisterLoad& load = loads[loads.size() - 64 + static_cast<std::size_t>(r - 1)];
    const DacColour standard = r == 64 ? DacColour{} : EgaColour(r);
    EXPECT_EQ(load.bytes[0], standard.red) << r;
    EXPECT_EQ(load.bytes[1], standard.green) << r;
    EXPECT_EQ(load.bytes[2], standard.blue) << r;
  }
}

// A 50-row screen has 8-line characters: a 16-line font cannot be shown there, so the
// board's font is not, and its colours and iCE still are.
TEST(AdvertLook, AFiftyRowScreenKeepsItsOwnFont) {
  TestPc* pc = nullptr;
  std::unique_ptr<TestPc> keep;
  MachineConfig config;
  config.rows = 50;
  const ShowRun run = RunShow(config, pc, keep);
  ASSERT_EQ(run.exit_code, 0);
  bool advert_seen = false;
  for (const Seen& seen : run.seen) {
    if (seen.delay_ms != kScrollerDelayMs) {
      continue;
    }
    advert_seen = true;
    EXPECT_EQ(seen.display.font, nullptr);
    EXPECT_EQ(seen.display.blink_enabled, !kIce);
    EXPECT_EQ(seen.display.text_colours[1], kXBin ? BoardColour(1) : Standard(1));
  }
  EXPECT_TRUE(advert_seen);
  EXPECT_TRUE(pc->machine.attributes.BlinkEnabled());
}

}  // namespace
