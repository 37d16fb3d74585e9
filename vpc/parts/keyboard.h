#pragma once

// The BIOS keyboard buffer: a ring of 16 words in the BIOS data area, of which 15 hold
// keys (one slot stays free so that head == tail means empty). Each key is a word: scan
// code in the high byte, character in the low byte. A key typed into a full buffer is lost
// (the BIOS beeps). Ctrl-Break does not go through the ring as a key code of its own: the
// BIOS empties the buffer, stores a zero word and raises the break flag.

#include <array>
#include <cstdint>
#include <optional>

class Keyboard {
 public:
  static constexpr int kSlots = 16;
  static constexpr int kCapacity = kSlots - 1;

  // Types a key; false when the buffer is full and the key is lost.
  bool Type(uint16_t key);
  bool TypeCharacter(uint8_t character, uint8_t scan_code = 0) {
    return Type(static_cast<uint16_t>((scan_code << 8) | character));
  }
  void TypeCtrlBreak();

  bool KeyWaiting() const { return head_ != tail_; }
  std::optional<uint16_t> Peek() const;
  std::optional<uint16_t> Read();
  int Count() const { return (tail_ - head_ + kSlots) % kSlots; }

  bool BreakFlag() const { return break_flag_; }
  void ClearBreakFlag() { break_flag_ = false; }

 private:
  std::array<uint16_t, kSlots> ring_{};
  int head_ = 0;
  int tail_ = 0;
  bool break_flag_ = false;
};
