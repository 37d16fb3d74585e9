/*
 * Feeds byte streams to a CallerInput in the pieces a connection might deliver and checks how many
 * keys it counts. A case's reads go through one parser, so what one read leaves unfinished carries
 * into the next.
 */
#include "hosts/door/caller_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CallerInput, TelnetTalkIsNoKey) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;  // as the reads cut the stream
    // Total over the case's reads, counted in data bytes rather than presses: ESC [ A gives 3, yet
    // CR LF gives 1.
    int keys;
  };
  const Case cases[] = {
      {"a key", {"x"}, 1},
      {"option negotiation", {"\xff\xfb\x01\xff\xfd\x03\xff\xfe\x22\xff\xfc\x18"}, 0},
      {"negotiation cut by the read", {"\xff", "\xfd", "\x18"}, 0},
      {"terminal type and window size subnegotiation",
       {"\xff\xfa\x18\x00VT100\xff\xf0\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"},
       0},
      {"a 255 inside a subnegotiation", {"\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0"}, 0},
      {"subnegotiation cut in its end", {"\xff\xfa\x18\x00VT\xff", "\xf0"}, 0},
      {"no-op and are-you-there", {"\xff\xf1\xff\xf6"}, 0},
      {"an escaped 255 is data", {"\xff\xff"}, 1},
      {"Return as CR NUL is one key", {std::string("\r\0", 2)}, 1},
      {"Return as CR LF is one key, cut by the read", {"\r", "\n"}, 1},
      {"keys around negotiation", {"a\xff\xfd\x01", "b"}, 2},
      {"an arrow key's bytes", {"\x1b[A"}, 3},
      {"Escape alone, at the end of a read", {"\x1b", "x"}, 2},
      {"a terminal's late answers are no keys",
       {"\x1b[=67;84;101;114;109;1;332c\x1b[<0;1;2c", "\x1b[?1;2c"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new parser for each case, so an unfinished sequence cannot swallow the next case's first
    // bytes.
    CallerInput input;
    int keys = 0;
    for (const std::string& read : c.reads) {
      keys += input.Feed(read);
    }
    EXPECT_EQ(keys, c.keys);
  }
}

}  // namespace
