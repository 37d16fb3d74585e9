/*
 * Runs small programs on a simulated PC and compares the machine with what real hardware and DOS
 * would hold. Each test builds a TestPc, in places from a MachineConfig, then reads its start
 * state or hands Run a lambda and checks the exit code. The program inside the lambda reaches the
 * machine through free functions, while the checks outside read the same memory, BIOS and DAC
 * through pc.machine.
 */
#include "vpc/machine/machine.h"

#include <gtest/gtest.h>

#include "pc/pc.h"
#include "pc/ports.h"
#include "pc/video_bios.h"
#include "tests/support/test_pc.h"
#include "vpc/parts/runtime.h"

namespace {

TEST(Machine, ExitCodesOfTheThreeWaysOut) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing.
    void (*entry)();
    int exit_code;
  };
  const Case cases[] = {
      {.name = "return", .entry = [] {}, .exit_code = 0},
      {.name = "halt", .entry = [] { runtime::Halt(7); }, .exit_code = 7},
      {.name = "halt 0", .entry = [] { runtime::Halt(0); }, .exit_code = 0},
      {.name = "error stop",
       .entry =
           [] {
             runtime::RunError(5, {0x13, 0x47});
           },
       .exit_code = 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    EXPECT_EQ(pc.Run(c.entry), c.exit_code);
  }
}

TEST(Machine, StartStateComesFromTheConfig) {
  TestPc pc(MachineConfig{.video_mode = 3,
                          .rows = 50,
                          .cursor_column = 12,
                          .cursor_row = 40,
                          .screen = Cells({"C:\\>", "second"}, 0x1F),
                          .environment = {"A=1"},
                          .dos_free_bytes = 123456});
  const Machine& m = pc.machine;
  EXPECT_EQ(m.memory.Byte(Segment::kBiosData, BiosData::kVideoMode), 3);
  EXPECT_EQ(m.bios.Rows(), 50);
  EXPECT_EQ(m.bios.Columns(), 80);
  // The config counts columns and rows from 1, the BIOS from 0: column 12, row 40 becomes 11 and
  // 39.
  EXPECT_EQ(m.bios.CursorColumn0(), 11);
  EXPECT_EQ(m.bios.CursorRow0(), 39);
  EXPECT_EQ(m.bios.Cursor(), (CursorShape{.start_line = 6, .end_line = 7}));
  EXPECT_EQ(RowText(m, 1), "C:\\>" + std::string(76, ' '));
  EXPECT_EQ(RowAttributes(m, 2), std::string(80, '\x1F'));
  // The configured screen has two rows; the others start as blanks in attribute 0x07.
  EXPECT_EQ(RowText(m, 50), std::string(80, ' '));
  EXPECT_EQ(RowAttributes(m, 50), std::string(80, '\x07'));
  EXPECT_EQ(m.CellAt(1, 2), (ScreenCell{'s', 0x1F}));
  // A row takes 80 cells of 2 bytes, character first, so offset 160 is the first character of row
  // 2.
  EXPECT_EQ(*m.memory.At(Segment::kColourText, 160), 's');
  EXPECT_EQ(m.dac.Register(63), (DacColour{63, 63, 63}));
  EXPECT_EQ(m.environment.Block(), (std::vector<std::string>{"A=1"}));
  EXPECT_EQ(m.files.CurrentDirectory(), pc.directory);
  EXPECT_EQ(m.dos_memory.FreeBytes(), 123456u);
}

TEST(Machine, MonochromeStartScreenGoesToItsOwnSegment) {
  TestPc pc(MachineConfig{.video_mode = 7, .screen = Cells({"A>"}, 0x70)});
  EXPECT_EQ(pc.machine.ActiveTextSegment(), Segment::kMonoText);
  EXPECT_EQ(*pc.machine.memory.At(Segment::kMonoText, 0), 'A');
  EXPECT_EQ(*pc.machine.memory.At(Segment::kMonoText, 1), 0x70);
  EXPECT_EQ(*pc.machine.memory.At(Segment::kColourText, 0), 0);
  EXPECT_EQ(pc.machine.bios.Cursor(), (CursorShape{.start_line = 11, .end_line = 12}));
}

TEST(Machine, ProgramCallsReachMemoryPortsAndTheVideoBios) {
  TestPc pc;
  EXPECT_EQ(pc.Run([] {
    *pc::Memory(Segment::kColourText, 0) = 'M';
    pc::OutPort(Port::kDacWriteIndex, 64);
    for (int i = 0; i < 3; ++i) {
      // One index write and three data writes fill register 64, which makes the four traced writes
      // below. The DAC keeps six bits of each colour, so 255 reads back as 63.
      pc::OutPort(Port::kDacData, 255);
    }
    Registers r;
    r.ax = 0x0100;
    r.cx = 0x0E00;
    pc::Intr(Interrupt::kVideo, r);
    Registers unknown;
    pc::Intr(0x21, unknown);  // no other vector answers here
    // Passes the byte the program read out of the machine as its exit code.
    runtime::Halt(*pc::Memory(Segment::kBiosData, BiosData::kVideoMode));
  }),
            3);
  EXPECT_EQ(pc.machine.CellAt(1, 1).character, 'M');
  EXPECT_EQ(pc.machine.dac.Register(64), (DacColour{63, 63, 63}));
  EXPECT_EQ(pc.machine.bios.Cursor(), (CursorShape{.start_line = 14, .end_line = 0}));
  EXPECT_EQ(pc.machine.port_trace.writes.size(), 4u);
  // The first megabyte wraps, as with the A20 line off.
  EXPECT_EQ(pc.machine.memory.At(0xFFFF, 0x0010), pc.machine.memory.At(0, 0));
}

}  // namespace
