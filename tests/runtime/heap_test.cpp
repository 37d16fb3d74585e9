/*
 * Checks the heap on two levels. Some tests run a small program on a test PC and judge it by its
 * exit code, the DOS memory left and the screen, so start-up and the run-time error path take
 * part. The others call Reset on the machine's own heap object and then check exact addresses and
 * sizes without running a program.
 */
#include "runtime/heap.h"

#include <gtest/gtest.h>

#include "pc/pc.h"
#include "tests/support/test_pc.h"
#include "vpc/machine/machine.h"

namespace {

TEST(Heap, StartUpSizesTheHeapFromFreeDosMemory) {
  struct Case {
    uint32_t dos_free_bytes;
    uint16_t heap_bytes;
    uint32_t dos_left_bytes;
    bool screen_copy_fits;  // the 8,000-byte block the program asks for
  };
  // The rows close in on the 8,000-byte request: a heap of exactly 8000 satisfies it, 7999 is one
  // byte short, and 0 must still start up. With plenty of DOS memory the heap stops at 10000 and
  // the rest stays with DOS.
  const Case cases[] = {
      {.dos_free_bytes = 512 * 1024,
       .heap_bytes = 10000,
       .dos_left_bytes = 512 * 1024 - 10000,
       .screen_copy_fits = true},
      {.dos_free_bytes = 10000, .heap_bytes = 10000, .dos_left_bytes = 0, .screen_copy_fits = true},
      {.dos_free_bytes = 8000, .heap_bytes = 8000, .dos_left_bytes = 0, .screen_copy_fits = true},
      {.dos_free_bytes = 7999, .heap_bytes = 7999, .dos_left_bytes = 0, .screen_copy_fits = false},
      {.dos_free_bytes = 0, .heap_bytes = 0, .dos_left_bytes = 0, .screen_copy_fits = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_free_bytes);
    TestPc pc(MachineConfig{.dos_free_bytes = c.dos_free_bytes});
    // The entry is a plain function pointer, so the lambda can capture nothing and reports through
    // its exit code: 10 if the fresh heap is not one single free block, 1 if the allocation
    // succeeded, 2 if it returned null.
    const int exit_code = pc.Run([] {
      rt::Heap& h = Machine::Current().heap;
      if (heap::LargestFreeBlock() != h.Size()) {
        runtime::Halt(10);
      }
      void* block = heap::Allocate(8000);
      runtime::Halt(block != nullptr ? 1 : 2);
    });
    EXPECT_EQ(pc.machine.heap.Size(), c.heap_bytes);
    EXPECT_EQ(pc.machine.dos_memory.FreeBytes(), c.dos_left_bytes);
    EXPECT_EQ(exit_code, c.screen_copy_fits ? 1 : 2);
  }
}

TEST(Heap, BlocksLieInMachineMemoryFirstFit) {
  TestPc pc;
  rt::Heap& heap = pc.machine.heap;
  uint8_t* base = pc.machine.memory.At(Machine::kHeapSegment, 0);
  heap.Reset(base, 1000);
  auto* a = static_cast<uint8_t*>(heap.Allocate(16));
  auto* b = static_cast<uint8_t*>(heap.Allocate(5));  // rounded up to 8
  auto* c = static_cast<uint8_t*>(heap.Allocate(100));
  EXPECT_EQ(a, base);
  EXPECT_EQ(b, base + 16);
  EXPECT_EQ(c, base + 24);
  ASSERT_TRUE(heap.Free(a, 16));
  EXPECT_EQ(heap.Allocate(24), base + 128);  // the 16-byte hole is too small
  EXPECT_EQ(heap.Allocate(9), base);         // and this fits it exactly
  // The blocks now fill the arena from 0 to 152 without a gap: 16 (9 rounded up) + 8 + 104 (100
  // rounded up) + 24, so 848 bytes remain in one piece.
  EXPECT_EQ(heap.LargestFreeBlock(), 1000 - 152);
}

TEST(Heap, FreedNeighboursMergeInAnyOrder) {
  // Blocks are numbered by address. In {0, 2, 1} the middle one goes last and has to join free
  // space on both sides; in {2, 1, 0} each one joins the free space after it.
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}};
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    TestPc pc;
    rt::Heap& heap = pc.machine.heap;
    heap.Reset(pc.machine.memory.At(Machine::kHeapSegment, 0), 10000);
    void* blocks[3] = {heap.Allocate(3000), heap.Allocate(3000), heap.Allocate(3000)};
    EXPECT_EQ(heap.LargestFreeBlock(), 1000);
    for (int i : order) {
      ASSERT_TRUE(heap.Free(blocks[i], 3000));
    }
    EXPECT_EQ(heap.LargestFreeBlock(), 10000);
    EXPECT_NE(heap.Allocate(10000), nullptr);
  }
}

TEST(Heap, RefusesEmptyOversizedAndBogusRequests) {
  TestPc pc;
  rt::Heap& heap = pc.machine.heap;
  heap.Reset(pc.machine.memory.At(Machine::kHeapSegment, 0), 60000);
  EXPECT_EQ(heap.Size(), rt::Heap::kMaxBytes);
  EXPECT_EQ(heap.Allocate(0), nullptr);
  EXPECT_EQ(heap.Allocate(10001), nullptr);
  void* block = heap.Allocate(64);
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(heap.Free(pc.machine.memory.At(0x3000, 0), 8));    // outside the arena
  EXPECT_FALSE(heap.Free(static_cast<uint8_t*>(block) + 3, 8));   // not a block start
  EXPECT_FALSE(heap.Free(static_cast<uint8_t*>(block) + 64, 8));  // already free
  EXPECT_TRUE(heap.Free(block, 64));
  EXPECT_FALSE(heap.Free(block, 64));  // twice
  // The whole arena is free again, so none of the refused calls changed the free space.
  EXPECT_EQ(heap.LargestFreeBlock(), rt::Heap::kMaxBytes);
}

TEST(Heap, FreeingWhatWasNeverGivenOutIsARunTimeError) {
  TestPc pc;
  // Where the heap object's Free returns false for a foreign address, the program's call ends the
  // run with error 204.
  const int exit_code = pc.Run([] { heap::Free(pc::Memory(0x3000, 0), 16); });
  EXPECT_EQ(exit_code, 204);
  EXPECT_EQ(RowText(pc.machine, 1).substr(0, 31), "Runtime error 204 at 0000:0000.");
}

}  // namespace
