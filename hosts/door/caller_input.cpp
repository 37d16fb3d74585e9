#include "hosts/door/caller_input.h"

namespace {

namespace Telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;  // WILL, WONT, DO, DONT: 251-254, each with an option byte
}  // namespace Telnet

constexpr uint8_t kReturn = '\r';
constexpr uint8_t kEscape = 0x1b;
constexpr std::size_t kMaxReply = 64;

// CSI followed by one of these opens a terminal's reply (to a query), not a key.
constexpr bool ReplyMarker(uint8_t byte) {
  return byte == '=' || byte == '<' || byte == '?' || byte == '>';
}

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
        [[fallthrough]];
      case State::kData:
        if (byte == Telnet::kIac) {
          state_ = State::kCommand;
        } else if (byte == kEscape) {
          state_ = State::kEscape;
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
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
          break;
        }
        ++keys;  // the Escape key, then this byte as any other
        state_ = State::kData;
        if (byte == Telnet::kIac) {
          state_ = State::kCommand;
        } else if (byte == kEscape) {
          state_ = State::kEscape;
        } else {
          ++keys;
          state_ = byte == kReturn ? State::kAfterReturn : State::kData;
        }
        break;
      case State::kCsi:
        if (ReplyMarker(byte)) {
          state_ = State::kReply;
          reply_length_ = 0;
        } else {
          keys += 3;  // a key's sequence: an arrow, a function key
          state_ = State::kData;
        }
        break;
      case State::kReply:
        if ((byte >= 0x40 && byte <= 0x7E) || ++reply_length_ > kMaxReply) {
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
        state_ = byte == Telnet::kSe ? State::kData : State::kSub;
        break;
    }
  }
  // An Escape at the end of what came is the Escape key: the caller waits on it.
  if (state_ == State::kEscape) {
    ++keys;
    state_ = State::kData;
  } else if (state_ == State::kCsi) {
    keys += 2;
    state_ = State::kData;
  }
  return keys;
}
