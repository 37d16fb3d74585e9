/*
 * Serves blocks from one arena whose free list lives in the free memory itself, so offsets from
 * arena_ take the place of pointers. Allocate and Free both walk the list while holding the span
 * before the current one, and use Link to change whichever field points onward, first_ or that
 * span's next. Reset must have supplied an arena before anything can be handed out.
 */
#include "runtime/heap.h"

namespace rt {
namespace {
constexpr uint32_t kUnitBytes = 8;

uint32_t RoundUp(uint32_t bytes) {
  // 13 becomes 20 / 8 * 8 = 16; working in 32 bits keeps 65535 from wrapping to 0.
  return (bytes + kUnitBytes - 1) / kUnitBytes * kUnitBytes;
}
}  // namespace

void Heap::Start() {
  uint16_t bytes = 0;
  uint8_t* arena = seam::HeapArena(pc_, kMaxBytes, bytes);
  Reset(arena, bytes);
}

void Heap::Reset(uint8_t* arena, uint16_t bytes) {
  arena_ = arena;
  size_ = bytes < kMaxBytes ? bytes : kMaxBytes;
  first_ = kEnd;
  if (size_ > 0) {
    first_ = 0;
    At(0) = FreeSpan{.next = kEnd, .size = size_};
  }
}

Heap::FreeSpan& Heap::At(uint16_t offset) const {
  return *reinterpret_cast<FreeSpan*>(arena_ + offset);
}

void Heap::Link(uint16_t previous, uint16_t offset) {
  if (previous == kEnd) {
    first_ = offset;
  } else {
    At(previous).next = offset;
  }
}

uint16_t Heap::LargestFreeBlock() const {
  uint16_t largest = 0;
  for (uint16_t at = first_; at != kEnd; at = At(at).next) {
    if (At(at).size > largest) {
      largest = At(at).size;
    }
  }
  return largest;
}

void* Heap::Allocate(uint16_t size) {
  if (size == 0) {
    return nullptr;
  }
  const uint32_t needed = RoundUp(size);
  uint16_t previous = kEnd;
  for (uint16_t at = first_; at != kEnd; previous = at, at = At(at).next) {
    const FreeSpan span = At(at);
    if (span.size < needed) {
      continue;
    }
    if (span.size == needed) {
      Link(previous, span.next);
    } else {
      // The front is handed out: 100 bytes from a 10000-byte span at 0 need 104, leaving 9896 at
      // 104.
      const auto rest = static_cast<uint16_t>(at + needed);
      At(rest) = FreeSpan{.next = span.next, .size = static_cast<uint16_t>(span.size - needed)};
      Link(previous, rest);
    }
    return arena_ + at;
  }
  return nullptr;
}

bool Heap::Free(void* block, uint16_t size) {
  if (block == nullptr || size == 0 || arena_ == nullptr) {
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(block);
  if (bytes < arena_ || bytes >= arena_ + size_) {
    return false;
  }
  const uint32_t offset = static_cast<uint32_t>(bytes - arena_);
  const uint32_t length = RoundUp(size);
  if (offset % kUnitBytes != 0 || offset + length > size_) {
    return false;
  }
  uint16_t previous = kEnd;
  uint16_t next = first_;
  // A span starting at the same offset ends up in previous, so freeing a block twice is caught by
  // the overlap test below.
  while (next != kEnd && next <= offset) {
    previous = next;
    next = At(next).next;
  }
  // A block that overlaps free memory was not allocated as given.
  if ((next != kEnd && offset + length > next) ||
      (previous != kEnd && previous + At(previous).size > offset)) {
    return false;
  }
  const auto here = static_cast<uint16_t>(offset);
  At(here) = FreeSpan{.next = next, .size = static_cast<uint16_t>(length)};
  Link(previous, here);
  // The following span is joined first, so that the merge with previous then takes over the
  // combined size and link.
  if (next != kEnd && here + At(here).size == next) {
    At(here).size = static_cast<uint16_t>(At(here).size + At(next).size);
    At(here).next = At(next).next;
  }
  if (previous != kEnd && previous + At(previous).size == here) {
    At(previous).size = static_cast<uint16_t>(At(previous).size + At(here).size);
    At(previous).next = At(here).next;
  }
  return true;
}

}  // namespace rt
