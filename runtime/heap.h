#pragma once

// The run-time's heap (pc/pc.h, namespace heap, is what the program sees): one arena of at
// most 10,000 bytes in the memory block DOS gave the program, handing out blocks first fit
// in 8-byte units. Blocks carry no header; the caller gives the size back when freeing.
// The free spans form a list in address order, each holding its own link in its first
// bytes, and merge with their free neighbours on both sides.

#include <cstdint>

#include "runtime/seam.h"

namespace rt {

class Heap {
 public:
  static constexpr uint16_t kMaxBytes = 10000;

  explicit constexpr Heap(PcSeam& pc) : pc_(pc) {}

  // Start-up: the arena is what DOS left the program, at most kMaxBytes, all free.
  void Start();
  // Makes the heap the `bytes` (capped at kMaxBytes) from `arena` on, all free.
  void Reset(uint8_t* arena, uint16_t bytes);
  uint16_t Size() const { return size_; }
  uint16_t LargestFreeBlock() const;
  void* Allocate(uint16_t size);  // nullptr when no block is large enough
  // Frees a block that Allocate returned with the same size. False (and nothing freed)
  // for a block that is not one.
  bool Free(void* block, uint16_t size);

 private:
  static constexpr uint16_t kEnd = 0xFFFF;
  // Each free span starts with its own link: the offset of the next free span and its size.
  struct FreeSpan {
    uint16_t next = kEnd;
    uint16_t size = 0;
  };
  FreeSpan& At(uint16_t offset) const;
  void Link(uint16_t previous, uint16_t offset);

  PcSeam& pc_;
  uint8_t* arena_ = nullptr;
  uint16_t size_ = 0;
  uint16_t first_ = kEnd;
};

}  // namespace rt
