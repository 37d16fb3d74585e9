#pragma once

// The first megabyte of the PC's address space: the BIOS data area at 0040:0000, the
// program's heap, and text video memory at B000:0000 (monochrome) and B800:0000 (colour),
// 32 KiB each. A segment:offset pair names linear address segment * 16 + offset; with the
// A20 line off, addresses past the first megabyte wrap to its start.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

class PhysicalMemory {
 public:
  static constexpr uint32_t kSize = 0x100000;

  PhysicalMemory() : bytes_(static_cast<uint8_t*>(std::calloc(kSize, 1))) {
    if (!bytes_) {
      throw std::bad_alloc();
    }
  }

  static constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((static_cast<uint32_t>(segment) << 4) + offset) & (kSize - 1);
  }
  uint8_t* At(uint16_t segment, uint16_t offset) { return &bytes_[Linear(segment, offset)]; }
  const uint8_t* At(uint16_t segment, uint16_t offset) const {
    return &bytes_[Linear(segment, offset)];
  }
  uint8_t Byte(uint16_t segment, uint16_t offset) const { return *At(segment, offset); }
  void SetByte(uint16_t segment, uint16_t offset, uint8_t value) { *At(segment, offset) = value; }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  // calloc, not a zero-filled vector: the allocator maps a megabyte of fresh zero pages, and
  // only the few the show touches (the BIOS data area, the heap, video memory) take memory.
  std::unique_ptr<uint8_t[], Free> bytes_;
};
