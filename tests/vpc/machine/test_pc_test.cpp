/*
 * Tests the test fixture itself: its temporary directory, the helpers that read the screen and the
 * DAC back, and the scripted keyboard. Each test builds its own TestPc, drives the machine through
 * files, ports or the console, and compares what the machine holds with what the helpers report.
 */
#include "tests/support/test_pc.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pc/pc.h"
#include "pc/ports.h"

namespace {

TEST(TestPc, DosNamesResolveInAFreshDirectoryThatGoesWithIt) {
  std::filesystem::path directory;
  {
    TestPc pc;
    directory = pc.directory;
    ASSERT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_TRUE(std::filesystem::is_empty(directory));
    uint16_t handle = 0;
    ASSERT_EQ(pc.machine.files.Create("made.txt", handle), 0);
    pc.machine.files.Close(handle);
    EXPECT_TRUE(std::filesystem::exists(pc.PathOf("made.txt")));
  }
  EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST(TestPc, ScreenAndDacHelpersReadWhatTheMachineHolds) {
  TestPc pc(MachineConfig{.screen = Cells({"ab", "", "c"}, 0x1E)});
  EXPECT_EQ(RowText(pc.machine, 1), "ab" + std::string(78, ' '));
  EXPECT_EQ(RowAttributes(pc.machine, 2), std::string(80, '\x1E'));
  EXPECT_EQ(RowText(pc.machine, 3).substr(0, 2), "c ");
  EXPECT_EQ(RowAttributes(pc.machine, 4), std::string(80, '\x07'));  // not given: blank
  // One index write serves the three data writes that follow, which fill red, green and blue of
  // register 200. Register 199 is checked below to show that nothing landed beside it.
  pc.machine.OutPort(Port::kDacWriteIndex, 200);
  for (uint8_t b : {1, 2, 3}) {
    pc.machine.OutPort(Port::kDacData, b);
  }
  const auto dac = DacSnapshot(pc.machine);
  EXPECT_EQ(dac[200], (DacColour{1, 2, 3}));
  EXPECT_EQ(dac[63], (DacColour{63, 63, 63}));
  EXPECT_EQ(dac[199], DacColour{});
}

TEST(TestPc, ScriptedKeysArriveOnceTheirTimeIsReached) {
  TestPc pc;
  ScriptedKeys keys(pc.machine, {ScriptedKeys::Char(10, 'a'), ScriptedKeys::Char(10, 'b'),
                                 ScriptedKeys::Char(25, 'c')});
  rt::Console& console = pc.machine.console;
  console.Start();
  EXPECT_FALSE(console.KeyWaiting());
  console.Wait(10);  // looks before it sleeps, at 0 ms
  EXPECT_EQ(pc.machine.keyboard.Count(), 0);
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(pc.machine.keyboard.Count(), 2);
  // These two waits look at 10 and 20 ms and end at 30, so the key due at 25 is typed by the
  // KeyWaiting after them.
  console.Wait(10);
  console.Wait(10);
  EXPECT_EQ(keys.KeysTyped(), 2);
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(keys.KeysTyped(), 3);
  EXPECT_EQ(keys.Waits(), 3);
  EXPECT_EQ(keys.KeyTests(), 3);
}

}  // namespace
