// The unscrambler against the preparing rule, over every length and code, and the four
// texts the program stores.

#include "screen/unscramble.h"

#include <gtest/gtest.h>

#include <string>

#include "show/stored_texts.h"

namespace {

// The preparing rule, done at run time here so that every length can be tried.
ShortString Prepare(const ShortString& plain) {
  // Starting from a copy keeps the length, so the loop only has to replace codes in place.
  ShortString stored = plain;
  for (int i = 0; i < plain.Length(); ++i) {
    // The shift depends on the length alone, so every position gets the same one. The sum can pass
    // 255 and wraps: with a shift of 10, code 250 becomes 260 % 256 = 4.
    stored.Set(i, static_cast<uint8_t>((plain[i] + ShiftForLength(plain.Length())) % 256));
  }
  return stored;
}

std::string Text(const ShortString& s) {
  // The length is passed explicitly because a text may hold a zero byte, which would otherwise end
  // the string early.
  return std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.Length()));
}

TEST(Unscramble, GivesBackEveryTextOfEveryLengthAndCode) {
  for (int length = 0; length <= 255; ++length) {
    for (int first = 0; first < 256; ++first) {
      ShortString plain;
      for (int i = 0; i < length; ++i) {
        // The cast wraps past 255, so first = 250 at i = 10 gives 260 - 256 = 4.
        plain.Append(static_cast<uint8_t>(first + i));  // every code at every position
      }
      const ShortString back = Unscramble(Prepare(plain));
      ASSERT_EQ(back.Length(), length);
      ASSERT_TRUE(back == plain) << "length " << length << ", first code " << first;
    }
  }
}

// A text scrambled with a zero shift would be stored as it reads.
TEST(Unscramble, NoLengthLeavesATextPlain) {
  for (int length = 0; length <= ShortString::kMaxLength; ++length) {
    ASSERT_NE(ShiftForLength(length), 0) << "length " << length;
    ShortString plain;
    for (int i = 0; i < length; ++i) {
      plain.Append(static_cast<uint8_t>(i));
    }
    // This goes through ScrambleText rather than Prepare above, so the round trip below ties the
    // two to the same rule.
    const ShortString stored = ScrambleText(plain);
    ASSERT_EQ(stored.Length(), length);
    for (int i = 0; i < length; ++i) {
      ASSERT_NE(stored[i], plain[i]) << "length " << length << ", position " << i;
    }
    ASSERT_TRUE(Unscramble(stored) == plain) << "length " << length;
  }
}

TEST(Unscramble, WrapsCodesBelowTheShiftToTheTopOfTheRange) {
  // The lengths of the four stored texts, with the shortest non-empty and the longest on either
  // side.
  for (int length : {1, 7, 37, 62, 99, 255}) {
    SCOPED_TRACE(length);
    const int shift = ShiftForLength(length);
    // It also has to come before the loop, where i % shift would divide by zero.
    ASSERT_NE(shift, 0) << "a zero shift would leave the text plain";
    ShortString stored;
    for (int i = 0; i < length; ++i) {
      stored.Append(static_cast<uint8_t>(i % shift));  // all below the shift
    }
    const ShortString plain = Unscramble(stored);
    for (int i = 0; i < length; ++i) {
      // With a shift of 10, position 13 stores 3, and 3 - 10 + 256 = 249.
      ASSERT_EQ(plain[i], i % shift - shift + 256) << "position " << i;
    }
  }
}

TEST(Unscramble, CompileTimeScrambleMatchesAndTextsOfOneLengthShareAShift) {
  constexpr ShortString kFirst = Scramble("abc XYZ");
  // The space ends the last hex escape, which would otherwise take in the 0. Both texts are seven
  // codes long, as the shared shift requires.
  constexpr ShortString kSecond = Scramble("\x01\x7F\x80\xFE\xFF 0");
  EXPECT_EQ(Text(Unscramble(kFirst)), "abc XYZ");
  EXPECT_EQ(Text(Unscramble(kSecond)), "\x01\x7F\x80\xFE\xFF 0");
  const ShortString plain_first("abc XYZ");
  const ShortString plain_second("\x01\x7F\x80\xFE\xFF 0");
  // The cast undoes a wrap: a stored 4 from a plain 250 gives -246, which is 10 as a byte.
  const uint8_t shift = static_cast<uint8_t>(kFirst[0] - plain_first[0]);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(static_cast<uint8_t>(kFirst[i] - plain_first[i]), shift);
    EXPECT_EQ(static_cast<uint8_t>(kSecond[i] - plain_second[i]), shift);
  }
  constexpr ShortString kEmpty = Scramble("");
  EXPECT_EQ(Unscramble(kEmpty).Length(), 0);
}

TEST(StoredTexts, UnscrambleToPrintableTextsOfTheirLengthsAndAreNotStoredPlain) {
  struct Case {
    const char* name;
    const ShortString& stored;
    int length;
  };
  const Case cases[] = {
      {.name = "variable name", .stored = kSoundVariableName, .length = 7},
      {.name = "message, first half", .stored = kMessageFirstHalf, .length = 99},
      {.name = "message, second half", .stored = kMessageSecondHalf, .length = 62},
      {.name = "closing line", .stored = kClosingLine, .length = 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShortString plain = Unscramble(c.stored);
    ASSERT_EQ(plain.Length(), c.length);
    for (int i = 0; i < plain.Length(); ++i) {
      // 0x20 to 0x7E is the printable ASCII range.
      EXPECT_GE(plain[i], 0x20) << "position " << i;
      EXPECT_LE(plain[i], 0x7E) << "position " << i;
      EXPECT_NE(plain[i], c.stored[i]) << "position " << i << " is stored plain";
    }
  }
  // Only this text is compared in full; the others are held to their length and range.
  EXPECT_EQ(Text(Unscramble(kSoundVariableName)), "BLASTER");
}

}  // namespace
