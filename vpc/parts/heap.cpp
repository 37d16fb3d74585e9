// The run-time's heap hands out memory in 8-byte units: a request is rounded up. The arena
// is as long as start-up made it, so a machine told to leave 7,999 bytes has a largest
// free block of exactly 7,999 bytes. Blocks carry no header; the caller gives the
// size back when freeing, as the run-time's FreeMem expects. The free list is kept in
// address order so that a freed block merges with the free neighbours on both sides.

#include "vpc/parts/heap.h"

#include <algorithm>

namespace {
constexpr uint32_t kUnitBytes = 8;

uint32_t RoundUp(uint32_t bytes) {
  return (bytes + kUnitBytes - 1) / kUnitBytes * kUnitBytes;
}
}  // namespace

void Heap::Reset(uint16_t bytes) {
  size_ = static_cast<uint16_t>(std::min<uint32_t>(bytes, kMaxBytes));
  free_.clear();
  if (size_ > 0) {
    free_.push_back(Span{.offset = 0, .size = size_});
  }
}

uint16_t Heap::LargestFreeBlock() const {
  uint16_t largest = 0;
  for (const Span& span : free_) {
    largest = std::max(largest, span.size);
  }
  return largest;
}

void* Heap::Allocate(uint16_t size) {
  if (size == 0) {
    return nullptr;
  }
  const uint32_t needed = RoundUp(size);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->size < needed) {
      continue;
    }
    const uint16_t offset = it->offset;
    it->offset = static_cast<uint16_t>(it->offset + needed);
    it->size = static_cast<uint16_t>(it->size - needed);
    if (it->size == 0) {
      free_.erase(it);
    }
    return memory_.At(kSegment, offset);
  }
  return nullptr;
}

bool Heap::Free(void* block, uint16_t size) {
  if (block == nullptr || size == 0) {
    return false;
  }
  const uint8_t* base = memory_.At(kSegment, 0);
  const auto* bytes = static_cast<const uint8_t*>(block);
  if (bytes < base || bytes >= base + size_) {
    return false;
  }
  const uint32_t offset = static_cast<uint32_t>(bytes - base);
  const uint32_t length = RoundUp(size);
  if (offset % kUnitBytes != 0 || offset + length > size_) {
    return false;
  }
  auto next = std::find_if(free_.begin(), free_.end(),
                           [offset](const Span& span) { return span.offset > offset; });
  // A block that overlaps free memory was not allocated as given.
  if (next != free_.end() && offset + length > next->offset) {
    return false;
  }
  if (next != free_.begin()) {
    const Span& previous = *std::prev(next);
    if (previous.offset + previous.size > offset) {
      return false;
    }
  }
  next = free_.insert(
      next, Span{.offset = static_cast<uint16_t>(offset), .size = static_cast<uint16_t>(length)});
  auto following = std::next(next);
  if (following != free_.end() && next->offset + next->size == following->offset) {
    next->size = static_cast<uint16_t>(next->size + following->size);
    free_.erase(following);
  }
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    if (previous->offset + previous->size == next->offset) {
      previous->size = static_cast<uint16_t>(previous->size + next->size);
      free_.erase(next);
    }
  }
  return true;
}
