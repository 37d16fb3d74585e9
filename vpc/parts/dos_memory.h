#pragma once

// Conventional memory that DOS has left free once the program is loaded. The run-time
// takes its heap from it at start-up; the module player takes the module's memory from
// what is left.

#include <cstdint>

class DosMemory {
 public:
  void SetFree(uint32_t bytes) { free_bytes_ = bytes; }
  uint32_t FreeBytes() const { return free_bytes_; }
  // Takes `bytes` from the free memory; false (and nothing taken) when too little is left.
  bool Take(uint32_t bytes) {
    if (bytes > free_bytes_) {
      return false;
    }
    free_bytes_ -= bytes;
    return true;
  }
  void Give(uint32_t bytes) { free_bytes_ += bytes; }

 private:
  uint32_t free_bytes_ = 0;
};
