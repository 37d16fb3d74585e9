// The palette effects as the DAC sees them: every register load decoded from the port
// trace, the waits between passes, and what is left in the working copy.

#include "palette/palette_effects.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/program/program_harness.h"

namespace {

using program_test::DecodePasses;
using program_test::Describe;
using program_test::FadeInFromBlackPass;
using program_test::FadeOutPass;
using program_test::FromTable;
using program_test::PalettePass;
using program_test::RunPiece;
using program_test::ShowRecorder;
using program_test::Uniform;

// Entry e holds the colour of VGA register e - 1, but the effects load register r from entry r +
// 1, so for registers 1-63 the two shifts cancel out. Register 64 takes entry 65, which is black,
// and entries 0 and 1 go to no register.
TEST(ReferencePalette, IsWhatTheVgaLoadsForTextModesWithBlackAtBothEnds) {
  VgaDac power_on;  // the adapter's own table for registers 0-63
  for (int e = 1; e <= 64; ++e) {
    const DacColour& vga = power_on.Register(e - 1);
    EXPECT_EQ(ReferencePalette[e], (RgbTriple{vga.red, vga.green, vga.blue})) << "entry " << e;
  }
  EXPECT_EQ(ReferencePalette[0], (RgbTriple{0, 0, 0}));
  EXPECT_EQ(ReferencePalette[65], (RgbTriple{0, 0, 0}));
  // Register r comes from entry r + 1: the text colours' registers by name.
  EXPECT_EQ(ReferencePalette[2], (RgbTriple{0, 0, 42}));     // register 1, blue
  EXPECT_EQ(ReferencePalette[8], (RgbTriple{42, 42, 42}));   // register 7, light grey
  EXPECT_EQ(ReferencePalette[21], (RgbTriple{42, 21, 0}));   // register 20, brown
  EXPECT_EQ(ReferencePalette[57], (RgbTriple{21, 21, 21}));  // register 56, dark grey
  EXPECT_EQ(ReferencePalette[61], (RgbTriple{63, 21, 21}));  // register 60, light red
  EXPECT_EQ(ReferencePalette[64], (RgbTriple{63, 63, 63}));  // register 63, white
}

// What a scenario must send: palette passes, and waits after some of them.
struct Step {
  // Selects which other field counts: the checking loop reads delay_ms when this is true and pass
  // when it is false.
  bool is_wait = false;
  PalettePass pass{};
  uint16_t delay_ms = 0;
};
using Steps = std::vector<Step>;

Steps Pass(const PalettePass& pass) {
  return {Step{.is_wait = false, .pass = pass, .delay_ms = 0}};
}
// The brightest component is 63, so pass 63 is already all black and pass 64 sends black once
// more. Waits stand only between passes: 63 of them, or 1260 ms for a delay of 20.
Steps FadeOutSteps(uint16_t delay_ms) {
  Steps steps;
  for (int p = 1; p <= 64; ++p) {
    steps.push_back(Step{.is_wait = false, .pass = FadeOutPass(p), .delay_ms = 0});
    if (p < 64) {
      steps.push_back(Step{.is_wait = true, .pass = {}, .delay_ms = delay_ms});
    }
  }
  return steps;
}
// Pass p shows each component at the smaller of p and its reference value, so pass 63 already has
// the full colours and pass 64 repeats them. As in the fade-out, no wait follows the last pass.
Steps FadeInFromBlackSteps(uint16_t delay_ms) {
  Steps steps;
  for (int p = 1; p <= 64; ++p) {
    steps.push_back(Step{.is_wait = false, .pass = FadeInFromBlackPass(p), .delay_ms = 0});
    if (p < 64) {
      steps.push_back(Step{.is_wait = true, .pass = {}, .delay_ms = delay_ms});
    }
  }
  return steps;
}
// Takes the first list by value, so the joined list is built in that copy and neither operand
// changes.
Steps operator+(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

enum class Left { kAllZero, kReference };

// One run of the effects and all it must produce. The body is a plain function pointer, so its
// lambda can capture nothing and has to spell out its delays. The step list must end in a pass,
// because the final DAC check reads the last step's pass.
struct Scenario {
  const char* name;
  void (*body)();
  Steps steps;
  Left working;  // what the working copy holds afterwards (it starts all zero)
};

// Registers 1-64 load entries 2-65, so a fade has no use for entries 0 and 1, and the table
// expected after a fade-in has them at zero.
PaletteTable ReferenceFromEntry2() {
  PaletteTable table = ReferencePalette;
  table[0] = table[1] = RgbTriple{};
  return table;
}

// Replays each scenario's expected steps against two separate records, the port trace for passes
// and the recorder for waits, and ties them together through the clock: a pass must carry the sum
// of the waits before it as its time.
TEST(PaletteEffects, SendExactlyTheirPassesAndWaits) {
  const Scenario scenarios[] = {
      {.name = "reference",
       .body = [] { SetReferencePalette(); },
       .steps = Pass(FromTable(ReferencePalette)),
       .working = Left::kAllZero},
      {.name = "white sends 255 three times",
       .body = [] { PaletteToWhite(); },
       .steps = Pass(Uniform(255)),
       .working = Left::kAllZero},
      {.name = "black",
       .body = [] { PaletteToBlack(); },
       .steps = Pass(Uniform(0)),
       .working = Left::kAllZero},
      {.name = "fade-out: 64 passes, 63 waits",
       .body = [] { FadeOut(20); },
       .steps = FadeOutSteps(20),
       .working = Left::kAllZero},
      {.name = "fade-in before any fade-out comes up from black",
       .body = [] { FadeIn(5); },
       .steps = FadeInFromBlackSteps(5),
       .working = Left::kReference},
      {.name = "fade-out then fade-in",
       .body =
           [] {
             FadeOut(20);
             FadeIn(5);
           },
       .steps = FadeOutSteps(20) + FadeInFromBlackSteps(5),
       .working = Left::kReference},
      {.name = "second fade-in makes one pass and no wait",
       .body =
           [] {
             // The first fade-in leaves the working copy equal to the reference, so the second has
             // nothing to raise: it sends the reference colours once, and its 9 ms appears nowhere
             // in the expected steps.
             FadeIn(5);
             FadeIn(9);
           },
       .steps = FadeInFromBlackSteps(5) + Pass(FromTable(ReferencePalette)),
       .working = Left::kReference},
      {.name = "second fade-out starts again one step below the reference",
       .body =
           [] {
             // Every fade-out starts from the reference again, even though the first one left the
             // working copy all zero; its first pass is therefore bright once more.
             FadeOut(3);
             FadeOut(4);
           },
       .steps = FadeOutSteps(3) + FadeOutSteps(4),
       .working = Left::kAllZero},
      {.name = "fade-out after white starts from the reference, not from white",
       .body =
           [] {
             PaletteToWhite();
             FadeOut(2);
           },
       .steps = Pass(Uniform(255)) + FadeOutSteps(2),
       .working = Left::kAllZero},
      {.name = "fade-in after white goes on from the last fade",
       .body =
           [] {
             // PaletteToWhite loads the DAC but not the working copy, which stays at the zeros of
             // the fade-out, so the fade-in starts from black although the screen is white.
             FadeOut(1);
             PaletteToWhite();
             FadeIn(1);
           },
       .steps = FadeOutSteps(1) + Pass(Uniform(255)) + FadeInFromBlackSteps(1),
       .working = Left::kReference},
      {.name = "wait of 0 runs the passes back to back",
       .body = [] { FadeOut(0); },
       .steps = FadeOutSteps(0),
       .working = Left::kAllZero},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    TestPc pc;
    // Registers the effects must never touch carry marks.
    pc.machine.dac.SetRegister(0, DacColour{1, 2, 3});
    // The value r % 64 fits the six bits a DAC component keeps, so the marks read back exactly as
    // they were set.
    for (int r = 65; r < VgaDac::kRegisters; ++r) {
      pc.machine.dac.SetRegister(r, DacColour{static_cast<uint8_t>(r % 64), 5, 9});
    }
    ShowRecorder recorder(pc.machine, {});
    ASSERT_EQ(RunPiece(pc.machine, scenario.body), 0);

    const std::vector<PalettePass> passes = DecodePasses(pc.machine.port_trace.writes);
    size_t next_pass = 0;
    size_t next_wait = 0;
    uint64_t now_us = 0;
    for (const Step& step : scenario.steps) {
      if (step.is_wait) {
        ASSERT_LT(next_wait, recorder.Frames().size()) << "too few waits";
        EXPECT_EQ(recorder.Frames()[next_wait].delay_ms, step.delay_ms) << "wait " << next_wait;
        // Expected time advances by waits alone, so passes with no wait between them must share
        // one timestamp.
        now_us += step.delay_ms * 1000u;
        ++next_wait;
        continue;
      }
      ASSERT_LT(next_pass, passes.size()) << "too few passes";
      const PalettePass& got = passes[next_pass];
      EXPECT_TRUE(program_test::SameBytes(got, step.pass))
          << "pass " << next_pass + 1 << ": got " << Describe(got) << ", want "
          << Describe(step.pass);
      EXPECT_EQ(got.time_us, now_us) << "pass " << next_pass + 1;
      ++next_pass;
    }
    // The loop above catches missing passes and waits; these two counts catch surplus ones.
    EXPECT_EQ(passes.size(), next_pass) << "extra passes";
    EXPECT_EQ(recorder.Frames().size(), next_wait) << "extra waits";
    EXPECT_EQ(pc.clock.NowUs(), now_us);

    EXPECT_EQ(pc.machine.dac.Register(0), (DacColour{1, 2, 3}));
    for (int r = 65; r < VgaDac::kRegisters; ++r) {
      ASSERT_EQ(pc.machine.dac.Register(r), (DacColour{static_cast<uint8_t>(r % 64), 5, 9}))
          << "register " << r;
    }
    const PalettePass& last = scenario.steps.back().pass;
    for (int r = 1; r <= 64; ++r) {
      const auto& b = last.bytes[r - 1];
      // The DAC keeps six bits of each byte, so the 255 sent for white reads back as 63.
      EXPECT_EQ(pc.machine.dac.Register(r),
                (DacColour{static_cast<uint8_t>(b[0] & 63), static_cast<uint8_t>(b[1] & 63),
                           static_cast<uint8_t>(b[2] & 63)}))
          << "register " << r;
    }
    EXPECT_EQ(WorkingPalette,
              scenario.working == Left::kAllZero ? PaletteTable{} : ReferenceFromEntry2());
  }
}

// Hand-worked values: the fades subtract and add one step per pass, so hues change.
TEST(PaletteEffects, FadesStepEachComponentByOnePerPass) {
  TestPc pc;
  ASSERT_EQ(RunPiece(pc.machine,
                     [] {
                       FadeOut(20);
                       FadeIn(5);
                     }),
            0);
  const std::vector<PalettePass> passes = DecodePasses(pc.machine.port_trace.writes);
  ASSERT_EQ(passes.size(), 128u);
  using Bytes = std::array<uint8_t, 3>;
  // These are DAC register numbers; a pass stores register r at index r - 1, hence the - 1 in the
  // lookups below.
  constexpr int kLightRed = 60;
  constexpr int kWhite = 63;
  constexpr int kBrown = 20;
  // Pass p is at index p - 1. Light red is (63, 21, 21): 21 passes take it to (42, 0, 0), pure
  // red, because components at zero stay there, and 42 passes to (21, 0, 0).
  EXPECT_EQ(passes[0].bytes[kLightRed - 1], (Bytes{62, 20, 20}));
  EXPECT_EQ(passes[20].bytes[kLightRed - 1], (Bytes{42, 0, 0}));  // after 21 passes
  EXPECT_EQ(passes[41].bytes[kLightRed - 1], (Bytes{21, 0, 0}));
  EXPECT_EQ(passes[62].bytes[kLightRed - 1], (Bytes{0, 0, 0}));
  EXPECT_EQ(passes[0].bytes[kWhite - 1], (Bytes{62, 62, 62}));
  EXPECT_EQ(passes[20].bytes[kBrown - 1], (Bytes{21, 0, 0}));
  // Fade-in passes start at index 64, so this is the 21st. All three components have climbed
  // together to 21, which makes light red a grey until red alone goes on rising.
  EXPECT_EQ(passes[64 + 20].bytes[kLightRed - 1], (Bytes{21, 21, 21}));
  EXPECT_EQ(passes[64 + 41].bytes[kLightRed - 1], (Bytes{42, 21, 21}));
  EXPECT_EQ(passes[64 + 62].bytes[kWhite - 1], (Bytes{63, 63, 63}));
  for (const PalettePass& pass : passes) {
    EXPECT_EQ(pass.bytes[63], (Bytes{0, 0, 0})) << "register 64 stays black";
  }
  // 63 waits of 20 ms put the last fade-out pass at 1,260,000 us. The first fade-in pass shares
  // that time, and 63 waits of 5 ms more put the last one at 1,575,000 us.
  EXPECT_EQ(passes[63].time_us, 63 * 20'000u);
  EXPECT_EQ(passes[64].time_us, 63 * 20'000u) << "no wait after the last fade-out pass";
  EXPECT_EQ(passes[127].time_us, 63 * 20'000u + 63 * 5'000u);
}

}  // namespace
