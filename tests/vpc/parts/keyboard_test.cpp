/*
 * Checks the keyboard buffer as a ring of 16-bit words that holds fifteen keys at most, scan code
 * in the high byte and character in the low. Keys enter through Type or TypeCharacter and leave in
 * order through Read, whose empty result is what ends the loop in Drain.
 */
#include "vpc/parts/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint16_t> Drain(Keyboard& keyboard) {
  std::vector<uint16_t> keys;
  while (auto key = keyboard.Read()) {
    keys.push_back(*key);
  }
  return keys;
}

TEST(Keyboard, HoldsFifteenKeysInOrderAndLosesTheSixteenth) {
  Keyboard keyboard;
  std::vector<uint16_t> typed;
  for (uint16_t k = 1; k <= Keyboard::kCapacity; ++k) {
    ASSERT_TRUE(keyboard.Type(static_cast<uint16_t>(0x1E00 | k)));
    typed.push_back(static_cast<uint16_t>(0x1E00 | k));
  }
  EXPECT_FALSE(keyboard.Type(0x3062));
  EXPECT_EQ(keyboard.Count(), 15);
  EXPECT_EQ(keyboard.Peek(), typed.front());
  EXPECT_EQ(keyboard.Count(), 15);  // peeking takes nothing
  EXPECT_EQ(Drain(keyboard), typed);
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.Peek(), std::nullopt);
}

TEST(Keyboard, RingWrapsAroundAfterManyKeys) {
  Keyboard keyboard;
  // Forty rounds of two keys put 80 words through the ring, so its positions must wrap several
  // times although at most two keys ever wait.
  for (uint16_t round = 0; round < 40; ++round) {
    ASSERT_TRUE(keyboard.TypeCharacter(static_cast<uint8_t>('a' + round % 26), 0x10));
    ASSERT_TRUE(keyboard.Type(round));
    EXPECT_EQ(keyboard.Read(), static_cast<uint16_t>(0x1000 | ('a' + round % 26)));
    EXPECT_EQ(keyboard.Read(), round);
  }
  EXPECT_EQ(keyboard.Count(), 0);
}

TEST(Keyboard, CtrlBreakEmptiesTheBufferLeavesAZeroWordAndRaisesTheFlag) {
  Keyboard keyboard;
  keyboard.TypeCharacter('x', 0x2D);
  keyboard.TypeCharacter('y', 0x15);
  keyboard.Read();  // head away from slot 0
  keyboard.TypeCtrlBreak();
  EXPECT_TRUE(keyboard.BreakFlag());
  // The unread 'y' is gone too: the zero word is all that remains.
  EXPECT_EQ(Drain(keyboard), (std::vector<uint16_t>{0x0000}));
  keyboard.ClearBreakFlag();
  EXPECT_FALSE(keyboard.BreakFlag());
}

}  // namespace
