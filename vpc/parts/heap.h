#pragma once

// The run-time's heap: one arena in the machine's memory of at most 10,000 bytes, sized at
// start-up from what DOS leaves the program, handing out blocks first fit and merging
// neighbours when they are freed. Requests are rounded up to 8-byte units; the arena is
// as long as start-up made it.

#include <cstdint>
#include <vector>

#include "vpc/parts/memory.h"

class Heap {
 public:
  static constexpr uint16_t kMaxBytes = 10000;
  static constexpr uint16_t kSegment = 0x2000;  // where the arena lies in memory

  explicit Heap(PhysicalMemory& memory) : memory_(memory) {}

  // Makes the heap `bytes` long (capped at kMaxBytes), all free.
  void Reset(uint16_t bytes);
  uint16_t Size() const { return size_; }
  uint16_t LargestFreeBlock() const;
  void* Allocate(uint16_t size);
  // Frees a block that Allocate returned with the same size. False (and nothing freed)
  // for a block that is not one: the run-time stops with an invalid pointer operation.
  bool Free(void* block, uint16_t size);

 private:
  struct Span {
    uint16_t offset = 0;
    uint16_t size = 0;
  };
  PhysicalMemory& memory_;
  uint16_t size_ = 0;
  std::vector<Span> free_;  // sorted by offset
};
