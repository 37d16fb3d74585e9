// Whole shows of the real program on the virtual PC, read off the port trace, the clock
// and the screens the hooks saw at every wait.

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "pc/video_bios.h"
#include "screen/unscramble.h"
#include "show/program.h"
#include "show/screen_images.h"
#include "show/stored_texts.h"
#include "tests/program/program_harness.h"

namespace {

using program_test::DecodePasses;
using program_test::Describe;
using program_test::FadeInFromBlackPass;
using program_test::FadeOutPass;
using program_test::FromTable;
using program_test::ImageBytes;
using program_test::ImageRowAttributes;
using program_test::ImageRowText;
using program_test::ModuleBytes;
using program_test::PalettePass;
using program_test::ReadBytes;
using program_test::SameBytes;
using program_test::ScrollerFrames;
using program_test::ShowRecorder;
using program_test::StandardProgramFile;
using program_test::Uniform;
using program_test::WaitFrame;
using program_test::WriteBytes;

constexpr int kFadeWaits = 63;
constexpr int kStrobeWaits = 600;
constexpr int kWipeWaits = 40;
constexpr uint64_t kScrollerStartMs = kFadeWaits * 20 + 100 * 30;  // 4,260
constexpr uint16_t kEnter = 0x1C0D;

std::string Plain(const ShortString& stored) {
  const ShortString plain = Unscramble(stored);
  return std::string(reinterpret_cast<const char*>(plain.Data()), plain.Length());
}

std::string Message() {
  return Plain(kMessageFirstHalf) + Plain(kMessageSecondHalf);
}

// The shade screen for start column c and attribute a, from its description: rows 1-24
// shade, row 25 shade in columns 1 to c - 1 and blanks from c.
std::vector<uint8_t> ShadeImage(int c, uint8_t a) {
  std::vector<uint8_t> image;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      image.push_back(row < 25 || column < c ? 0xB0 : ' ');
      image.push_back(a);
    }
  }
  return image;
}

// A user's screen with something in every row.
std::vector<ScreenCell> UserScreen(int rows, uint8_t attribute) {
  std::vector<ScreenCell> cells;
  for (int row = 1; row <= rows; ++row) {
    const std::string text = "C:\\> dir row " + std::to_string(row) + " ....";
    for (int column = 1; column <= 80; ++column) {
      const char c = column <= static_cast<int>(text.size()) ? text[column - 1]
                                                             : static_cast<char>('a' + column % 26);
      cells.push_back(ScreenCell{static_cast<uint8_t>(c), attribute});
    }
  }
  return cells;
}

// The console's way with text, for the expected screens: wrap at column 80, scroll past
// the bottom row with a blank row in the current attribute.
struct ConsoleModel {
  std::vector<ScreenCell> cells;
  int rows = 25;
  int column = 1;
  int row = 1;
  uint8_t attribute = 0x07;

  void NextRow() {
    column = 1;
    if (row < rows) {
      ++row;
      return;
    }
    cells.erase(cells.begin(), cells.begin() + 80);
    cells.insert(cells.end(), 80, ScreenCell{' ', attribute});
  }
  void Write(const std::string& text) {
    for (char c : text) {
      cells[(row - 1) * 80 + column - 1] = ScreenCell{static_cast<uint8_t>(c), attribute};
      if (column < 80) {
        ++column;
      } else {
        NextRow();
      }
    }
  }
};

std::vector<ScreenCell> ShownCells(const Machine& m) {
  std::vector<ScreenCell> cells;
  for (int row = 1; row <= m.bios.Rows(); ++row) {
    for (int column = 1; column <= 80; ++column) {
      cells.push_back(m.CellAt(column, row));
    }
  }
  return cells;
}

std::vector<ScreenCell> CellsOf(const std::vector<uint8_t>& bytes) {
  std::vector<ScreenCell> cells;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    cells.push_back(ScreenCell{bytes[i], bytes[i + 1]});
  }
  return cells;
}

// Expected palette passes and the wait delays of a show whose scroller draws `frames`.
struct ShowTimeline {
  std::vector<PalettePass> passes;
  std::vector<uint16_t> waits;
};

ShowTimeline Timeline(int scroller_frames) {
  ShowTimeline t;
  uint64_t now_us = 0;
  auto pass = [&](PalettePass p) {
    p.time_us = now_us;
    t.passes.push_back(p);
  };
  auto wait = [&](uint16_t ms) {
    t.waits.push_back(ms);
    now_us += ms * 1000u;
  };
  auto fade = [&](bool out, uint16_t ms) {
    for (int p = 1; p <= 64; ++p) {
      pass(out ? FadeOutPass(p) : FadeInFromBlackPass(p));
      if (p < 64) {
        wait(ms);
      }
    }
  };
  const PalettePass white = Uniform(255);
  const PalettePass black = Uniform(0);
  const PalettePass reference = FromTable(ReferencePalette);
  pass(reference);  // start-up
  fade(true, 20);
  for (int i = 0; i < 100; ++i) {
    pass(white);
    wait(5);
    pass(black);
    wait(5);
    pass(white);
    pass(reference);
    wait(5);
    pass(white);
    wait(5);
    pass(black);
    wait(5);
    pass(reference);
    wait(5);
  }
  pass(reference);
  for (int f = 0; f < scroller_frames; ++f) {
    wait(100);
  }
  for (int x = 0; x < kWipeWaits; ++x) {
    wait(20);
  }
  fade(true, 20);
  fade(false, 5);
  return t;
}

void ExpectPalettePasses(const Machine& m, const ShowTimeline& timeline) {
  const std::vector<PalettePass> passes = DecodePasses(m.port_trace.writes);
  ASSERT_EQ(passes.size(), timeline.passes.size());
  for (size_t i = 0; i < passes.size(); ++i) {
    ASSERT_TRUE(SameBytes(passes[i], timeline.passes[i]))
        << "pass " << i << ": got " << Describe(passes[i]) << ", want "
        << Describe(timeline.passes[i]);
    ASSERT_EQ(passes[i].time_us, timeline.passes[i].time_us) << "pass " << i;
  }
}

program_test::Palette64 Dac(uint8_t all) {
  program_test::Palette64 dac;
  dac.fill(DacColour{all, all, all});
  return dac;
}

program_test::Palette64 ReferenceDac() {
  program_test::Palette64 dac;
  for (int r = 1; r <= 64; ++r) {
    const RgbTriple& e = ReferencePalette[r + 1];
    dac[r - 1] = DacColour{e.red, e.green, e.blue};
  }
  return dac;
}

// The strobe's six waits of every pass: which image is up and which palette.
void ExpectStrobe(const std::vector<WaitFrame>& frames,
                  size_t first,
                  const std::vector<uint8_t>& shade) {
  const std::vector<uint8_t> advert = ImageBytes(AdvertScreen);
  const std::vector<uint8_t>* images[6] = {&shade, &shade, &advert, &shade, &shade, &advert};
  const program_test::Palette64 palettes[6] = {Dac(63), Dac(0), ReferenceDac(),
                                               Dac(63), Dac(0), ReferenceDac()};
  for (int pass = 0; pass < 100; ++pass) {
    for (int action = 0; action < 6; ++action) {
      const WaitFrame& frame = frames[first + pass * 6 + action];
      ASSERT_EQ(frame.delay_ms, 5);
      ASSERT_TRUE(frame.colour_screen == *images[action])
          << "pass " << pass + 1 << ", wait " << action + 1 << ": wrong image";
      ASSERT_TRUE(frame.dac == palettes[action])
          << "pass " << pass + 1 << ", wait " << action + 1 << ": wrong palette";
      ASSERT_EQ(frame.cursor_column, 1) << "the cursor waits at the top left";
      ASSERT_EQ(frame.cursor_row, 1);
    }
  }
}

TEST(Show, RunsItsStepsInOrderAndGivesTheUsersScreenBack) {
  constexpr int kColumn = 30;
  constexpr int kRow = 12;
  constexpr int kRunningFrames = 8;
  MachineConfig config;
  config.program_path = StandardProgramFile();
  config.cursor_column = kColumn;
  config.cursor_row = kRow;
  config.screen = UserScreen(25, 0x07);
  TestPc pc(config);
  Machine& m = pc.machine;
  m.dac.SetRegister(0, DacColour{1, 2, 3});
  // A left-over of an earlier run cut short is filled again and deleted at the end.
  const std::vector<uint8_t> module = ModuleBytes();
  WriteBytes(pc.PathOf("tempmod.mod"), std::vector<uint8_t>(module.begin(), module.begin() + 4096));
  // The key comes in the middle of running frame 8's wait.
  const uint64_t key_ms = kScrollerStartMs + 8000 + (kRunningFrames - 1) * 100 + 50;
  ShowRecorder recorder(m, {ScriptedKeys::Char(key_ms, '\r', 0x1C)});
  bool module_there = false;
  recorder.on_wait = [&](const WaitFrame&) {
    if (recorder.Frames().size() == 100) {
      module_there = ReadBytes(pc.PathOf("tempmod.mod")) == ModuleBytes();
    }
  };

  ASSERT_EQ(m.Run(&ProgramMain), 0);
  EXPECT_EQ(recorder.ExitCode(), 0);

  // Palette and time: every pass at its moment, every wait the show's own.
  const int scroller_frames = 80 + kRunningFrames;
  const ShowTimeline timeline = Timeline(scroller_frames);
  ExpectPalettePasses(m, timeline);
  const auto& frames = recorder.Frames();
  ASSERT_EQ(frames.size(), timeline.waits.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].delay_ms, timeline.waits[i]) << "wait " << i;
  }
  const uint64_t waited_ms = std::accumulate(timeline.waits.begin(), timeline.waits.end(), 0ull);
  EXPECT_EQ(waited_ms, 2 * 63 * 20 + 100 * 30 + scroller_frames * 100 + 40 * 20 + 63 * 5);
  EXPECT_EQ(recorder.WaitedMs(), waited_ms);
  EXPECT_EQ(pc.clock.NowUs(), waited_ms * 1000);

  // The user's screen fades out untouched, with the cursor hidden and the music on.
  size_t f = 0;
  for (; f < kFadeWaits; ++f) {
    ASSERT_TRUE(CellsOf(frames[f].shown_screen) == config.screen) << "fade-out wait " << f;
    ASSERT_TRUE(frames[f].playing);
  }
  EXPECT_TRUE(module_there) << "tempmod.mod holds the module during the show";

  // The strobe, between the shade screen (start column 30, attribute 07) and the advert.
  const std::vector<uint8_t> shade = ShadeImage(kColumn, 0x07);
  EXPECT_TRUE(ImageBytes(ShadeScreen) == shade);
  ExpectStrobe(frames, f, shade);
  f += kStrobeWaits;

  // The message along row 22 over the advert, in light red; column 80 untouched.
  const std::vector<uint8_t> advert = ImageBytes(AdvertScreen);
  const std::vector<std::string> pictures = ScrollerFrames(Message(), 80, kRunningFrames);
  for (int k = 0; k < scroller_frames; ++k, ++f) {
    const WaitFrame& frame = frames[f];
    for (int row = 1; row <= 25; ++row) {
      if (row != 22) {
        ASSERT_EQ(ImageRowText(frame.colour_screen, row), ImageRowText(advert, row));
        ASSERT_EQ(ImageRowAttributes(frame.colour_screen, row), ImageRowAttributes(advert, row));
      }
    }
    const std::string text = ImageRowText(frame.colour_screen, 22);
    ASSERT_EQ(text.substr(0, 79), pictures[k]) << "scroller frame " << k + 1;
    ASSERT_EQ(ImageRowAttributes(frame.colour_screen, 22).substr(0, 79), std::string(79, '\x0C'));
    ASSERT_EQ(text[79], ImageRowText(advert, 22)[79]);
    ASSERT_EQ(ImageRowAttributes(frame.colour_screen, 22)[79], ImageRowAttributes(advert, 22)[79]);
    ASSERT_TRUE(frame.dac == ReferenceDac());
    ASSERT_EQ(frame.cursor_row, 22);
  }
  // The wipe, then the advert with a blank row fades out.
  f += kWipeWaits - 1;
  EXPECT_EQ(ImageRowText(frames[f].colour_screen, 22), std::string(80, ' '));
  EXPECT_EQ(frames[f].cursor_column, 41);
  ++f;
  for (int i = 0; i < kFadeWaits; ++i, ++f) {
    ASSERT_EQ(ImageRowText(frames[f].colour_screen, 22), std::string(80, ' '));
    ASSERT_EQ(ImageRowText(frames[f].colour_screen, 9), ImageRowText(advert, 9));
    ASSERT_TRUE(frames[f].playing) << "the music stops after the fade";
  }

  // The user's screen is back with the closing line where the cursor was, in dark grey,
  // before the palette fades in.
  ConsoleModel expected{
      .cells = config.screen, .rows = 25, .column = kColumn, .row = kRow, .attribute = 0x08};
  expected.Write(Plain(kClosingLine));
  expected.NextRow();
  for (int i = 0; i < kFadeWaits; ++i, ++f) {
    ASSERT_TRUE(CellsOf(frames[f].shown_screen) == expected.cells) << "fade-in wait " << i;
    ASSERT_FALSE(frames[f].playing);
  }
  ASSERT_EQ(f, frames.size());

  EXPECT_TRUE(ShownCells(m) == expected.cells);
  EXPECT_EQ(RowText(m, kRow).substr(kColumn - 1, 37), Plain(kClosingLine));
  EXPECT_EQ(m.console.CursorColumn(), 1);
  EXPECT_EQ(m.console.CursorRow(), kRow + 1);
  EXPECT_EQ(m.console.TextAttribute(), 0x07);
  for (int r = 1; r <= 64; ++r) {
    const RgbTriple& e = ReferencePalette[r + 1];
    ASSERT_EQ(m.dac.Register(r), (DacColour{e.red, e.green, e.blue})) << "register " << r;
  }
  EXPECT_EQ(m.dac.Register(0), (DacColour{1, 2, 3})) << "register 0 is never written";
  EXPECT_EQ(m.bios.Cursor(), (CursorShape{.start_line = 6, .end_line = 7}));
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
  ASSERT_EQ(m.keyboard.Count(), 1);
  EXPECT_EQ(m.keyboard.Peek(), kEnter);
  EXPECT_EQ(m.heap.LargestFreeBlock(), m.heap.Size());
  EXPECT_FALSE(m.console.BreakCheck());
  EXPECT_EQ(m.player.Device(), Player::kDevicePcSpeaker);
}

// Everything the show takes from where it starts: the shade screen, the message row's and
// the closing line's background, where the closing line lands, and the sound device. A key
// typed before the start ends the message at the scroller's first test, without
// shortening the strobe.
TEST(Show, TakesItsColoursAndPlacesFromTheStartCell) {
  struct Case {
    const char* name;
    int column;
    int row;
    uint8_t start_attribute;  // of the cell under the cursor
    std::vector<std::string> environment;
    uint16_t device;  // as the kit plays it
  };
  const Case cases[] = {
      {.name = "coloured cell with blink",
       .column = 30,
       .row = 12,
       .start_attribute = 0x9E,
       .environment = {},
       .device = Player::kDevicePcSpeaker},
      {.name = "column 1: bottom shade row blank",
       .column = 1,
       .row = 5,
       .start_attribute = 0x07,
       .environment = {"BLASTER=no"},
       .device = Player::kDeviceSilent},  // no Sound Blaster here: the next present device
      {.name = "column 80: the closing line wraps at once",
       .column = 80,
       .row = 5,
       .start_attribute = 0x47,
       .environment = {"blaster=A220"},
       .device = Player::kDevicePcSpeaker},
      {.name = "bottom row near the right edge: wraps and scrolls twice",
       .column = 60,
       .row = 25,
       .start_attribute = 0x2F,
       .environment = {"BLASTER=0"},
       .device = Player::kDeviceSilent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig config;
    config.program_path = StandardProgramFile();
    config.cursor_column = static_cast<uint8_t>(c.column);
    config.cursor_row = static_cast<uint8_t>(c.row);
    config.environment = c.environment;
    config.screen = UserScreen(25, 0x07);
    config.screen[(c.row - 1) * 80 + c.column - 1].attribute = c.start_attribute;
    TestPc pc(config);
    Machine& m = pc.machine;
    m.keyboard.Type(kEnter);
    ShowRecorder recorder(m, {});
    ASSERT_EQ(m.Run(&ProgramMain), 0);

    const ShowTimeline timeline = Timeline(1);
    ExpectPalettePasses(m, timeline);
    ASSERT_EQ(recorder.Frames().size(), timeline.waits.size());
    const uint8_t attribute = c.start_attribute & 0x7F;  // blink cleared
    const uint8_t background = attribute & 0x70;
    const std::vector<uint8_t> shade = ShadeImage(c.column, attribute);
    EXPECT_TRUE(ImageBytes(ShadeScreen) == shade);
    ExpectStrobe(recorder.Frames(), kFadeWaits, shade);

    // The one scroller frame: a blank row 22 in light red over the start background; the
    // rest of the advert keeps its own black background.
    const WaitFrame& frame = recorder.Frames()[kFadeWaits + kStrobeWaits];
    const std::vector<uint8_t> advert = ImageBytes(AdvertScreen);
    EXPECT_EQ(ImageRowText(frame.colour_screen, 22), std::string(80, ' '));
    EXPECT_EQ(
        ImageRowAttributes(frame.colour_screen, 22),
        std::string(79, static_cast<char>(background | 0x0C)) + ImageRowAttributes(advert, 22)[79]);
    for (int row = 1; row <= 25; ++row) {
      if (row != 22) {
        ASSERT_EQ(ImageRowAttributes(frame.colour_screen, row), ImageRowAttributes(advert, row));
      }
    }

    ConsoleModel expected{.cells = config.screen,
                          .rows = 25,
                          .column = c.column,
                          .row = c.row,
                          .attribute = static_cast<uint8_t>(background | 0x08)};
    expected.Write(Plain(kClosingLine));
    expected.NextRow();
    EXPECT_TRUE(ShownCells(m) == expected.cells);
    EXPECT_EQ(m.console.CursorColumn(), expected.column);
    EXPECT_EQ(m.console.CursorRow(), expected.row);
    EXPECT_EQ(m.console.TextAttribute(), background | 0x07);
    EXPECT_EQ(m.player.Device(), c.device);
    EXPECT_EQ(m.keyboard.Count(), 1);
    EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
  }
}

TEST(Show, MonochromeModeKeepsTheUsersScreenAtB000AndStrobesAtB800) {
  MachineConfig config;
  config.program_path = StandardProgramFile();
  config.video_mode = VideoMode::kMonochrome;
  config.cursor_column = 10;
  config.cursor_row = 3;
  config.screen = UserScreen(25, 0x07);
  TestPc pc(config);
  Machine& m = pc.machine;
  m.keyboard.Type(kEnter);
  ShowRecorder recorder(m, {});
  ASSERT_EQ(m.Run(&ProgramMain), 0);
  ASSERT_EQ(recorder.Frames().size(), Timeline(1).waits.size());

  // The console writes the shade characters to the monochrome screen; the capture and the
  // strobe still use the colour segment, which nothing had written.
  const std::vector<uint8_t> untouched_colour_screen(4000, 0);
  EXPECT_TRUE(ImageBytes(ShadeScreen) == untouched_colour_screen);
  ExpectStrobe(recorder.Frames(), kFadeWaits, untouched_colour_screen);
  const WaitFrame& strobing = recorder.Frames()[kFadeWaits];
  EXPECT_TRUE(CellsOf(strobing.shown_screen) == CellsOf(ShadeImage(10, 0x07)));
  // The scroller's row goes to the screen the console writes, the monochrome one.
  const WaitFrame& scrolling = recorder.Frames()[kFadeWaits + kStrobeWaits];
  EXPECT_EQ(ImageRowAttributes(scrolling.shown_screen, 22).substr(0, 79), std::string(79, '\x0C'));

  ConsoleModel expected{
      .cells = config.screen, .rows = 25, .column = 10, .row = 3, .attribute = 0x08};
  expected.Write(Plain(kClosingLine));
  expected.NextRow();
  EXPECT_TRUE(ShownCells(m) == expected.cells) << "the user's screen is back at B000";
  const uint8_t* colour = m.memory.At(Segment::kColourText, 0);
  EXPECT_TRUE(std::vector<uint8_t>(colour, colour + 4000) == ImageBytes(AdvertScreen))
      << "the colour screen keeps the last image shown";
  EXPECT_EQ(m.bios.Cursor(), (CursorShape{.start_line = 6, .end_line = 7}));
}

TEST(Show, FiftyRowScreenComesBackWholeAndTheShadeCaptureHoldsOldRows) {
  constexpr int kRow = 40;
  MachineConfig config;
  config.program_path = StandardProgramFile();
  config.rows = 50;
  config.cursor_column = 1;
  config.cursor_row = kRow;
  config.screen = UserScreen(50, 0x07);
  TestPc pc(config);
  Machine& m = pc.machine;
  m.keyboard.Type(kEnter);
  ShowRecorder recorder(m, {});
  ASSERT_EQ(m.Run(&ProgramMain), 0);
  ASSERT_EQ(recorder.Frames().size(), Timeline(1).waits.size());

  // 27 shade rows and the blank row after them from row 40 of 50 scroll the screen up 17
  // rows: the captured rows 1-22 are the user's rows 18-39, rows 23-25 shade.
  std::vector<uint8_t> shade;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell cell =
          row <= 22 ? config.screen[(row + 17 - 1) * 80 + column - 1] : ScreenCell{0xB0, 0x07};
      shade.push_back(cell.character);
      shade.push_back(cell.attribute);
    }
  }
  EXPECT_TRUE(ImageBytes(ShadeScreen) == shade);
  ExpectStrobe(recorder.Frames(), kFadeWaits, shade);

  ConsoleModel expected{
      .cells = config.screen, .rows = 50, .column = 1, .row = kRow, .attribute = 0x08};
  expected.Write(Plain(kClosingLine));
  expected.NextRow();
  EXPECT_TRUE(ShownCells(m) == expected.cells) << "all 50 rows are given back";
  EXPECT_EQ(m.console.WindowTop(), 1);
  EXPECT_EQ(m.console.WindowBottom(), 50);
  EXPECT_EQ(m.console.WindowRight(), 80);
  EXPECT_EQ(m.console.CursorRow(), kRow + 1);
}

// Ctrl-Break leaves the BIOS's zero word in the keyboard buffer: with the console's check
// off it does not end the show, and the word ends the message like any key.
TEST(Show, CtrlBreakDoesNotEndTheShow) {
  struct Case {
    const char* name;
    uint64_t at_ms;
    int scroller_frames;
  };
  const Case cases[] = {
      {.name = "during the first fade", .at_ms = 500, .scroller_frames = 1},
      {.name = "during the strobe", .at_ms = 2000, .scroller_frames = 1},
      {.name = "during the message's entry", .at_ms = kScrollerStartMs + 350, .scroller_frames = 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig config;
    config.program_path = StandardProgramFile();
    TestPc pc(config);
    Machine& m = pc.machine;
    ShowRecorder recorder(m, {ScriptedKeys::CtrlBreak(c.at_ms)});
    ASSERT_EQ(m.Run(&ProgramMain), 0);
    const ShowTimeline timeline = Timeline(c.scroller_frames);
    ExpectPalettePasses(m, timeline);
    EXPECT_EQ(recorder.Frames().size(), timeline.waits.size());
    EXPECT_FALSE(m.keyboard.BreakFlag());
    ASSERT_EQ(m.keyboard.Count(), 1);
    EXPECT_EQ(m.keyboard.Peek(), 0x0000);
    EXPECT_EQ(RowText(m, 1).substr(0, 37), Plain(kClosingLine));
  }
}

}  // namespace
