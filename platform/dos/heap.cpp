// The run-time's heap on DOS: the arena starts above the stack and is as long as the
// memory block DOS gave the program allows, at most 10,000 bytes (the header's maximum
// allocation asks for no more). Blocks are handed out first fit in 8-byte units and carry
// no header; the caller gives the size back when freeing. Free spans are kept in address
// order in a small table, merged with their neighbours on both sides.

#include "platform/dos/dos_heap.h"

#include "platform/dos/dos_services.h"
#include "platform/pc.h"

extern "C" uint8_t __heap_start[];

namespace {

constexpr uint32_t kMaxBytes = 10000;
constexpr uint32_t kUnitBytes = 8;
constexpr uint32_t kSegmentBytes = 0x10000;
// The run-time's error for freeing what the heap never gave out.
constexpr uint16_t kInvalidPointerOperation = 204;
// Every free span lies between two allocated blocks: the table cannot overflow before the
// arena's units run out.
constexpr int kMaxSpans = kMaxBytes / kUnitBytes / 2 + 1;

struct Span {
  uint16_t offset = 0;
  uint16_t size = 0;
};

struct HeapState {
  uint16_t size = 0;
  int count = 0;
  Span free[kMaxSpans];
};
HeapState state;

uint32_t RoundUp(uint32_t bytes) {
  return (bytes + kUnitBytes - 1) / kUnitBytes * kUnitBytes;
}

void Remove(int index) {
  for (int i = index; i + 1 < state.count; ++i) {
    state.free[i] = state.free[i + 1];
  }
  --state.count;
}

void Insert(int index, Span span) {
  for (int i = state.count; i > index; --i) {
    state.free[i] = state.free[i - 1];
  }
  state.free[index] = span;
  ++state.count;
}

bool FreeSpan(void* block, uint16_t size) {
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
  int next = 0;
  while (next < state.count && state.free[next].offset <= offset) {
    ++next;
  }
  // A block that overlaps free memory was not allocated as given.
  if (next < state.count && offset + length > state.free[next].offset) {
    return false;
  }
  if (next > 0 && state.free[next - 1].offset + state.free[next - 1].size > offset) {
    return false;
  }
  Insert(next, Span{.offset = static_cast<uint16_t>(offset), .size = static_cast<uint16_t>(length)});
  if (next + 1 < state.count &&
      state.free[next].offset + state.free[next].size == state.free[next + 1].offset) {
    state.free[next].size = static_cast<uint16_t>(state.free[next].size + state.free[next + 1].size);
    Remove(next + 1);
  }
  if (next > 0 &&
      state.free[next - 1].offset + state.free[next - 1].size == state.free[next].offset) {
    state.free[next - 1].size = static_cast<uint16_t>(state.free[next - 1].size + state.free[next].size);
    Remove(next);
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
  if (bytes > 0) {
    state.free[0] = Span{.offset = 0, .size = state.size};
    state.count = 1;
  }
}

}  // namespace dosrt

namespace heap {

uint16_t LargestFreeBlock() {
  uint16_t largest = 0;
  for (int i = 0; i < state.count; ++i) {
    if (state.free[i].size > largest) {
      largest = state.free[i].size;
    }
  }
  return largest;
}

void* Allocate(uint16_t size) {
  if (size == 0) {
    return nullptr;
  }
  const uint32_t needed = RoundUp(size);
  for (int i = 0; i < state.count; ++i) {
    Span& span = state.free[i];
    if (span.size < needed) {
      continue;
    }
    const uint16_t offset = span.offset;
    span.offset = static_cast<uint16_t>(span.offset + needed);
    span.size = static_cast<uint16_t>(span.size - needed);
    if (span.size == 0) {
      Remove(i);
    }
    return __heap_start + offset;
  }
  return nullptr;
}

void Free(void* block, uint16_t size) {
  if (!FreeSpan(block, size)) {
    runtime::RunError(kInvalidPointerOperation, runtime::ErrorPlace{});
  }
}

}  // namespace heap
