/*
 * Drives the palette registers of the VGA's DAC through its ports: an index goes to one port, then
 * red, green and blue follow one by one through the data port, for writing and for reading alike.
 * The tests pin down the six-bit components, the automatic step to the next register, the power-on
 * colours and the mapping of text colours. The last test goes through a whole machine, where port
 * writes are also traced with the virtual time.
 */
#include "vpc/parts/vga_dac.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/pc.h"
#include "pc/ports.h"
#include "tests/support/test_pc.h"

namespace {

void WriteRegister(VgaDac& dac, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  dac.WritePort(Port::kDacWriteIndex, index);
  dac.WritePort(Port::kDacData, red);
  dac.WritePort(Port::kDacData, green);
  dac.WritePort(Port::kDacData, blue);
}

TEST(VgaDac, IndexThenRedGreenBlueKeepingSixBits) {
  VgaDac dac;
  WriteRegister(dac, 17, 0xFF, 0x40, 0x2A);
  // The top two bits of each byte are dropped: 0xFF gives 63, 0x40 gives 0 and 0x2A stays 42.
  EXPECT_EQ(dac.Register(17), (DacColour{63, 0, 42}));
  EXPECT_EQ(dac.Register(16), EgaColour(16));
  EXPECT_EQ(dac.Register(18), EgaColour(18));
}

TEST(VgaDac, IndexAdvancesAfterBlueAndWrapsAt256) {
  VgaDac dac;
  dac.WritePort(Port::kDacWriteIndex, 254);
  // Eleven bytes make three full colours, for registers 254, 255 and 0, and two bytes over for
  // register 1.
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (uint8_t b : bytes) {
    dac.WritePort(Port::kDacData, b);
  }
  EXPECT_EQ(dac.Register(254), (DacColour{1, 2, 3}));
  EXPECT_EQ(dac.Register(255), (DacColour{4, 5, 6}));
  EXPECT_EQ(dac.Register(0), (DacColour{7, 8, 9}));
  // Two bytes into register 1: red and green land, blue keeps its old value.
  EXPECT_EQ(dac.Register(1), (DacColour{10, 11, EgaColour(1).blue}));
  // Still 1, because the index moves on only once blue has been written.
  EXPECT_EQ(dac.WriteIndex(), 1);
}

TEST(VgaDac, NewIndexRestartsTheCycle) {
  VgaDac dac;
  dac.WritePort(Port::kDacWriteIndex, 5);
  dac.WritePort(Port::kDacData, 30);  // red of 5 only
  // If the unfinished colour of register 5 carried over, the first 1 here would land as a green
  // instead of as the red of register 9.
  WriteRegister(dac, 9, 1, 2, 3);
  EXPECT_EQ(dac.Register(5), (DacColour{30, EgaColour(5).green, EgaColour(5).blue}));
  EXPECT_EQ(dac.Register(9), (DacColour{1, 2, 3}));
}

TEST(VgaDac, ReadIndexStepsThroughRegisters) {
  VgaDac dac;
  WriteRegister(dac, 255, 11, 12, 13);
  dac.WritePort(Port::kDacReadIndex, 255);
  std::vector<uint8_t> read;
  for (int i = 0; i < 6; ++i) {
    read.push_back(dac.ReadPort(Port::kDacData));
  }
  // After the blue of 255 the read index wraps to register 0, which is black, hence the three
  // zeros.
  EXPECT_EQ(read, (std::vector<uint8_t>{11, 12, 13, 0, 0, 0}));
}

TEST(VgaDac, PowerOnHoldsTheEgaColoursThenBlack) {
  VgaDac dac;
  // Spoil one register of the EGA set and one of the black rest, so that Reset has something to
  // restore in both ranges.
  WriteRegister(dac, 3, 1, 1, 1);
  WriteRegister(dac, 100, 1, 1, 1);
  dac.Reset();
  struct Case {
    int index;
    DacColour colour;
  };
  // Known colours of the standard EGA set, written out rather than computed.
  const Case cases[] = {
      {.index = 0, .colour = {0, 0, 0}},     {.index = 1, .colour = {0, 0, 42}},
      {.index = 7, .colour = {42, 42, 42}},  {.index = 20, .colour = {42, 21, 0}},
      {.index = 56, .colour = {21, 21, 21}}, {.index = 60, .colour = {63, 21, 21}},
      {.index = 63, .colour = {63, 63, 63}}, {.index = 9, .colour = {0, 0, 63}},
      {.index = 36, .colour = {63, 0, 0}},   {.index = 64, .colour = {0, 0, 0}},
      {.index = 255, .colour = {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(dac.Register(c.index), c.colour);
  }
  for (int i = 64; i < VgaDac::kRegisters; ++i) {
    EXPECT_EQ(dac.Register(i), DacColour{}) << i;
  }
}

// The sixteen text colours as a colour monitor shows them: low bits pick 42 of each
// primary, the intensity bit adds 21 to all three, and colour 6 is brown, not dark yellow.
DacColour CgaColour(int c) {
  if (c == 6) {
    return DacColour{42, 21, 0};
  }
  const uint8_t bright = (c & 8) != 0 ? 21 : 0;
  // For example, 12 is red with intensity: 42 + 21 = 63 for red and 21 for the other two.
  return DacColour{static_cast<uint8_t>(((c >> 2) & 1) * 42 + bright),
                   static_cast<uint8_t>(((c >> 1) & 1) * 42 + bright),
                   static_cast<uint8_t>((c & 1) * 42 + bright)};
}

TEST(VgaDac, TextColoursThroughTheAttributeControllerAreTheCgaColours) {
  VgaDac dac;
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(c);
    // Bright colours sit in registers 56 to 63: colour 12 has low bits 4, and 4 | 0x38 is 60,
    // listed as {63, 21, 21} in the power-on test. Brown alone breaks the pattern and uses
    // register 20.
    const int expected_register = c == 6 ? 20 : ((c & 7) | ((c & 8) != 0 ? 0x38 : 0));
    EXPECT_EQ(kTextColourRegister[c], expected_register);
    EXPECT_EQ(dac.TextColour(c), CgaColour(c));
  }
}

TEST(VgaDac, MachineTracesPortWritesWithTheClockAndRoutesThemToTheDac) {
  TestPc pc;
  pc.clock.AdvanceUs(1500);
  pc.machine.OutPort(Port::kDacWriteIndex, 2);
  pc.clock.AdvanceUs(10);
  pc.machine.OutPort(Port::kDacData, 0x41);
  pc.machine.OutPort(Port::kDacData, 2);
  pc.machine.OutPort(Port::kDacData, 3);
  pc.machine.OutPort(0x61, 0x03);  // another device's port: traced, ignored
  // The trace keeps the byte as it was sent, 0x41, while the register checked below holds only its
  // low six bits, 1.
  EXPECT_EQ(pc.machine.port_trace.writes, (std::vector<PortWrite>{
                                              {Port::kDacWriteIndex, 2, 1500},
                                              {Port::kDacData, 0x41, 1510},
                                              {Port::kDacData, 2, 1510},
                                              {Port::kDacData, 3, 1510},
                                              {0x61, 0x03, 1510},
                                          }));
  EXPECT_EQ(pc.machine.dac.Register(2), (DacColour{1, 2, 3}));

  pc.machine.port_trace.Clear();
  pc.machine.port_trace.enabled = false;
  // Switching the trace off must not cut the path to the DAC: the red byte still arrives.
  pc.machine.OutPort(Port::kDacWriteIndex, 2);
  pc.machine.OutPort(Port::kDacData, 9);
  EXPECT_TRUE(pc.machine.port_trace.writes.empty());
  EXPECT_EQ(pc.machine.dac.Register(2).red, 9);
}

}  // namespace
