#pragma once

// The part of the kit's play steps (runtime/player_steps.h) that is the virtual PC's on
// every use of it: the module file read through the machine's DOS files into memory taken
// from its DOS memory. A kit's steps add what is its own: whether it plays, which devices
// are there and how the module starts.

#include <cstdint>
#include <vector>

#include "pc/short_string.h"
#include "vpc/parts/dos_memory.h"
#include "vpc/parts/machine_calls.h"

class ModuleLoad {
 public:
  ModuleLoad(DosFileCalls& files, DosMemory& memory) : files_(files), memory_(memory) {}

  uint16_t Open(const ShortString& name, uint16_t& handle) { return files_.Open(name, handle); }
  uint16_t FileSize(uint16_t handle, int32_t& size) { return files_.FileSize(handle, size); }
  uint16_t Close(uint16_t handle) { return files_.Close(handle); }
  bool Reserve(uint32_t bytes) {
    if (!memory_.Take(bytes)) {
      return false;
    }
    reserved_ = bytes;
    module.resize(bytes);
    return true;
  }
  void Release() { memory_.Give(reserved_); }
  uint16_t Read(uint16_t handle, uint32_t at, uint16_t count, uint16_t& got) {
    return files_.Read(handle, module.data() + at, count, got);
  }

  // The module as read, for the kit to start.
  std::vector<uint8_t> module;

 private:
  DosFileCalls& files_;
  DosMemory& memory_;
  uint32_t reserved_ = 0;
};
