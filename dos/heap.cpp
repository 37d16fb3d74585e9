// The run-time's heap on DOS: the arena starts above the stack and is as long as the
// memory block DOS gave the program allows, at most 10,000 bytes (the header's maximum
// allocation asks for no more). Blocks are handed out first fit in 8-byte units and carry
// no header; the caller gives the size back when freeing. The free spans form a list in
// address order, each holding its own link, and merge with their neighbours on both sides.

#include "dos/dos_heap.h"

#include "pc/pc.h"
#include "dos/dos_services.h"

extern "C" uint8_t __heap_start[];

namespace {

constexpr uint32_t kMaxBytes = 10000;
constexpr uint32_t kUnitBytes = 8;
constexpr uint32_t kSegmentBytes = 0x10000;
// The run-time's error for freeing what the heap never gave out.
constexpr uint16_t kInvalidPointerOperation = 204;
constexpr uint16_t kEnd = 0xFFFF;

// Each free span starts with its own link: the offset of the next free span and its size.
struct FreeSpan {
  uint16_t next = kEnd;
  uint16_t size = 0;
};

struct HeapState {
  uint16_t size = 0;
  uint16_t first = kEnd;
};
HeapState state;

FreeSpan& At(uint16_t offset) {
  return *reinterpret_cast<FreeSpan*>(__heap_start + offset);
}

uint32_t RoundUp(uint32_t bytes) {
  return (bytes + kUnitBytes - 1) / kUnitBytes * kUnitBytes;
}

void Link(uint16_t previous, uint16_t offset) {
  if (previous == kEnd) {
    state.first = offset;
  } else {
    At(previous).next = offset;
  }
}

bool FreeSpanAt(void* block, uint16_t size) {
  if (block == nullptr || size == 0) {
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(block);
  if (bytes < __heap_start || bytes >= __heap_start + state.size) {
    return false;
  }
  const uint32_t offset = static_cast<uint32_t>(bytes - __heap_start);
  const uint32_t length = RoundUp(size);
  if (offset % kUnitBytes != 0 || offset + length > state.size) {
    return false;
  }
  uint16_t previous = kEnd;
  uint16_t next = state.first;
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

}  // namespace

namespace dosrt {

void StartHeap() {
  const uint16_t memory_top =
      *reinterpret_cast<const uint16_t*>(Far(dos_psp_segment, Psp::kMemoryTop));
  uint32_t block_end = (static_cast<uint32_t>(memory_top - ProgramSegment())) << 4;
  if (memory_top <= ProgramSegment() || block_end > kSegmentBytes) {
    block_end = memory_top <= ProgramSegment() ? 0 : kSegmentBytes;
  }
  const uint32_t start = NearOffset(__heap_start);
  uint32_t bytes = block_end > start ? block_end - start : 0;
  if (bytes > kMaxBytes) {
    bytes = kMaxBytes;
  }
  state = HeapState{};
  state.size = static_cast<uint16_t>(bytes);
  if (state.size > 0) {
    state.first = 0;
    At(0) = FreeSpan{.next = kEnd, .size = state.size};
  }
}

}  // namespace dosrt

namespace heap {

uint16_t LargestFreeBlock() {
  uint16_t largest = 0;
  for (uint16_t at = state.first; at != kEnd; at = At(at).next) {
    if (At(at).size > largest) {
      largest = At(at).size;
    }
  }
  return largest;
}

void* Allocate(uint16_t size) {
  if (size == 0) {
    return nullptr;
  }
  const uint32_t needed = RoundUp(size);
  uint16_t previous = kEnd;
  for (uint16_t at = state.first; at != kEnd; previous = at, at = At(at).next) {
    const FreeSpan span = At(at);
    if (span.size < needed) {
      continue;
    }
    if (span.size == needed) {
      Link(previous, span.next);
    } else {
      const auto rest = static_cast<uint16_t>(at + needed);
      At(rest) = FreeSpan{.next = span.next, .size = static_cast<uint16_t>(span.size - needed)};
      Link(previous, rest);
    }
    return __heap_start + at;
  }
  return nullptr;
}

void Free(void* block, uint16_t size) {
  if (!FreeSpanAt(block, size)) {
    runtime::RunError(kInvalidPointerOperation, runtime::ErrorPlace{});
  }
}

}  // namespace heap
