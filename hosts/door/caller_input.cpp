/*
 * Counts the keys in the caller's bytes with a state machine that looks at one byte at a time and
 * stores none of them: the state alone survives a call.
 */
#include "hosts/door/caller_input.h"

namespace {

namespace Telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;  // WILL, WONT, DO, DONT: 251-254, each with an option byte
}  // namespace Telnet

constexpr uint8_t kReturn = '\r';

}  // namespace

int CallerInput::Feed(std::string_view bytes) {
  int keys = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kAfterReturn:
        state_ = State::kData;
        if (byte == '\0' || byte == '\n') {
          break;
        }
        // A byte that does not complete the CR is judged afresh as data, so CR CR counts two keys
        // and CR IAC starts a command.
        [[fallthrough]];
      case State::kData:
        if (byte == Telnet::kIac) {
          state_ = State::kCommand;
        } else {
          ++keys;
          state_ = byte == kReturn ? State::kAfterReturn : State::kData;
        }
        break;
      case State::kCommand:
        if (byte == Telnet::kIac) {
          ++keys;  // an escaped data byte 255
          state_ = State::kData;
        } else if (byte == Telnet::kSb) {
          state_ = State::kSub;
        } else if (byte >= Telnet::kWill) {
          state_ = State::kOption;
        } else {
          state_ = State::kData;
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == Telnet::kIac) {
          state_ = State::kSubCommand;
        }
        break;
      case State::kSubCommand:
        // IAC IAC inside a subnegotiation goes back to kSub, so an escaped 255 does not end it.
        state_ = byte == Telnet::kSe ? State::kData : State::kSub;
        break;
    }
  }
  return keys;
}
