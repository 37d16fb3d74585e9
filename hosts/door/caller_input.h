#pragma once

// The caller's bytes as they reach a door, sorted into keys and telnet's own talk. On a
// raw telnet connection (and on a stdio door whose board passes the socket's bytes
// through) option negotiation arrives in the same stream as keys:
//
//   IAC (255) WILL/WONT/DO/DONT (251-254) option        three bytes, no key
//   IAC SB (250) ... IAC SE (240)                       subnegotiation, no key
//   IAC IAC                                             a data byte 255: a key
//   IAC other command (NOP, AYT, GA, ...)               two bytes, no key
//
// A terminal's reply to a query (CSI followed by = < ? or >, up to its final byte) is no
// key either, whenever it comes. A key is any other byte. Telnet sends the Return key as CR NUL or
// CR LF; the byte after the CR is part of that key. The state carries over from one Feed to the
// next, so a sequence cut by a read is still recognised.

#include <cstddef>
#include <cstdint>
#include <string_view>

class CallerInput {
 public:
  // Returns the number of key bytes in `bytes`.
  int Feed(std::string_view bytes);

 private:
  enum class State {
    kData,
    kCommand,
    kOption,
    kSub,
    kSubCommand,
    kAfterReturn,
    kEscape,
    kCsi,
    kReply
  };
  State state_ = State::kData;
  std::size_t reply_length_ = 0;
};
