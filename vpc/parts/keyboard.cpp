// The BIOS keyboard ring: the interrupt handler stores at the tail, readers take from the
// head. A key that would make the tail catch up with the head is dropped, so 15 of the 16
// slots are ever in use. Ctrl-Break is the BIOS's int 1Bh path: it flushes the ring and
// leaves a single zero word behind, which is why a key test still sees "a key".

#include "vpc/parts/keyboard.h"

bool Keyboard::Type(uint16_t key) {
  int next = (tail_ + 1) % kSlots;
  if (next == head_) {
    return false;
  }
  ring_[tail_] = key;
  tail_ = next;
  return true;
}

void Keyboard::TypeCtrlBreak() {
  head_ = 0;
  tail_ = 0;
  Type(0x0000);
  break_flag_ = true;
}

std::optional<uint16_t> Keyboard::Peek() const {
  if (!KeyWaiting()) {
    return std::nullopt;
  }
  return ring_[head_];
}

std::optional<uint16_t> Keyboard::Read() {
  if (!KeyWaiting()) {
    return std::nullopt;
  }
  uint16_t key = ring_[head_];
  head_ = (head_ + 1) % kSlots;
  return key;
}
