/*
 * Checks how a program on the virtual PC ends, reports errors and is tied to its machine. Each
 * program is a small lambda passed to Run; afterwards the tests read the exit code, screen,
 * keyboard and memory. A machine is current only during its own Run, so console and runtime calls
 * belong inside the lambda.
 */
#include "runtime/run_time.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "tests/support/test_pc.h"
#include "vpc/machine/machine.h"

namespace {

TEST(Runtime, ErrorTextHasThreeDigitsAndAHexPlace) {
  struct Case {
    uint16_t error;
    runtime::ErrorPlace place;
    const char* text;
  };
  // The numbers show the padding, 5 as 005 and 0x0047 as 0047, and the capital hex letters.
  const Case cases[] = {
      {.error = 5, .place = {0x0013, 0x0047}, .text = "Runtime error 005 at 0013:0047."},
      {.error = 2, .place = {0, 0}, .text = "Runtime error 002 at 0000:0000."},
      {.error = 162, .place = {0xABCD, 0x00EF}, .text = "Runtime error 162 at ABCD:00EF."},
      {.error = 101, .place = {0xFFFF, 0xFFFF}, .text = "Runtime error 101 at FFFF:FFFF."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rt::RunErrorText(c.error, c.place), ShortString(c.text));
  }
}

TEST(Runtime, ErrorStopWritesTheReportAtTheCursorAndEndsWithTheError) {
  TestPc pc(MachineConfig{.cursor_column = 5, .cursor_row = 25, .screen = Cells({"top"})});
  const int exit_code = pc.Run([] {
    console::SetTextAttribute(0x1E);
    runtime::IoCheck(0, {1, 2});  // no error: goes on
    runtime::IoCheck(150, {0x0013, 0x0047});
    console::Write("never");
  });
  EXPECT_EQ(exit_code, 150);
  // The line end after the report scrolled the screen.
  EXPECT_EQ(RowText(pc.machine, 24),
            "    Runtime error 150 at 0013:0047." + std::string(80 - 35, ' '));
  // Offset 4 is column 5, where the cursor stood. The report is 31 characters long and takes the
  // attribute the program had set.
  EXPECT_EQ(RowAttributes(pc.machine, 24).substr(4, 31), std::string(31, '\x1E'));
  EXPECT_EQ(RowText(pc.machine, 25), std::string(80, ' '));
  EXPECT_EQ(pc.machine.console.CursorColumn(), 1);
}

TEST(Runtime, HaltEndsWithItsCodeAndLeavesTheMachineAsItWas) {
  TestPc pc;
  ScriptedKeys hooks(pc.machine, {});
  const int exit_code = pc.Run([] {
    console::Write("left");
    runtime::Halt(42);
  });
  EXPECT_EQ(exit_code, 42);
  EXPECT_EQ(hooks.ExitCode(), 42);
  EXPECT_EQ(RowText(pc.machine, 1).substr(0, 4), "left");
  EXPECT_EQ(pc.machine.console.CursorColumn(), 5);
}

TEST(Runtime, MachineIsBoundOnlyWhileItRunsAndNestedRunsPutTheOuterBack) {
  // The lambdas capture nothing, so they pass their results out through statics.
  static VirtualPc* outer_seen = nullptr;
  static VirtualPc* inner_seen = nullptr;
  static VirtualPc* outer_after = nullptr;
  static Machine* inner_machine = nullptr;
  TestPc outer;
  TestPc inner;
  inner_machine = &inner.machine;
  EXPECT_EQ(outer.Run([] {
    outer_seen = &VirtualPc::Current();
    EXPECT_EQ(inner_machine->Run([] {
      inner_seen = &VirtualPc::Current();
      runtime::Halt(9);
    }),
              9);
    // Reached only if the inner Halt ends the inner run alone.
    outer_after = &VirtualPc::Current();
  }),
            0);
  EXPECT_EQ(outer_seen, &outer.machine);
  EXPECT_EQ(inner_seen, &inner.machine);
  EXPECT_EQ(outer_after, &outer.machine);
}

TEST(RuntimeDeathTest, ProgramCallsWithNoMachineRunningAbort) {
  EXPECT_DEATH(console::Write("x"), "no machine");
}

TEST(Runtime, ShowsRunOneAfterAnotherOnFreshMachines) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    TestPc pc(MachineConfig{.dos_free_bytes = 20000});
    EXPECT_EQ(pc.Run([] {
      // Three blocks of 8000 would need 24,000 bytes, more than the 20,000 given, so memory still
      // held from earlier runs would make a later one halt with 1.
      if (heap::Allocate(8000) == nullptr) {
        runtime::Halt(1);
      }
      console::Write("run");
    }),
              0);
    EXPECT_EQ(RowText(pc.machine, 1).substr(0, 3), "run");
    EXPECT_EQ(pc.machine.dos_memory.FreeBytes(), 10000u);
  }
}

TEST(Runtime, DosBreakOnEndsTheProgramAtAFileCallWhenCtrlCWasTyped) {
  struct Case {
    bool dos_break_check;
    int exit_code;
    int keys_left;
  };
  for (const Case& c : {Case{.dos_break_check = true, .exit_code = 255, .keys_left = 0},
                        Case{.dos_break_check = false, .exit_code = 2, .keys_left = 1}}) {
    SCOPED_TRACE(c.dos_break_check);
    TestPc pc(MachineConfig{.cursor_column = 7, .dos_break_check = c.dos_break_check});
    pc.machine.keyboard.TypeCharacter(0x03, 0x2E);
    const int exit_code = pc.Run([] {
      // With the console's own check off, only DOS's check at the file call can act on the typed
      // Ctrl-C. When that is off too, Delete returns DOS error 2, file not found, which becomes
      // the exit code, and the key stays in the buffer.
      console::SetBreakCheck(false);
      runtime::Halt(static_cast<uint8_t>(dos::Delete("absent.txt")));
    });
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_EQ(pc.machine.keyboard.Count(), c.keys_left);
    EXPECT_EQ(RowText(pc.machine, 1).substr(6, 2), c.dos_break_check ? "^C" : "  ");
  }
}

}  // namespace
