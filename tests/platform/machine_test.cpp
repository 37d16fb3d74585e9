/*
 * Runs three small entry functions, each on a fresh TestPc, and checks what Run returns: 0 after a
 * plain return, otherwise the code given to Halt or RunError.
 */
#include "platform/machine.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/runtime.h"
#include "tests/support/test_pc.h"

namespace {

TEST(MachineRun, ExitCodesOfTheThreeWaysOut) {
  struct Case {
    const char* name;
    void (*entry)();
    int exit_code;
  };
  const Case cases[] = {
      {.name = "return", .entry = [] {}, .exit_code = 0},
      {.name = "halt", .entry = [] { runtime::Halt(7); }, .exit_code = 7},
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

}  // namespace
