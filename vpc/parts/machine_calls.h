#pragma once

// What a virtual PC's DOS and module-player kit are, as the machine carries out the
// program's calls on them: the host's files and the kit's thread on a host, the page's bytes
// in memory and the page's Sound Blaster on the web page. Each DOS call returns DOS's error
// number, 0 for success.

#include <cstdint>

#include "pc/short_string.h"

class DosFileCalls {
 public:
  virtual uint16_t ProgramPath(ShortString& path) const = 0;
  virtual uint16_t Open(const ShortString& path, uint16_t& handle) = 0;
  virtual uint16_t Create(const ShortString& path, uint16_t& handle) = 0;
  virtual uint16_t CreateNew(const ShortString& path, uint16_t& handle) = 0;
  virtual uint16_t FileSize(uint16_t handle, int32_t& size) = 0;
  virtual uint16_t Seek(uint16_t handle, int32_t position) = 0;
  virtual uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& bytes_read) = 0;
  virtual uint16_t Write(uint16_t handle,
                         const void* buffer,
                         uint16_t count,
                         uint16_t& bytes_written) = 0;
  virtual uint16_t Close(uint16_t handle) = 0;
  virtual uint16_t Delete(const ShortString& path) = 0;

 protected:
  ~DosFileCalls() = default;
};

class KitCalls {
 public:
  virtual void Init() = 0;
  virtual void SetVolumes(uint8_t channel1,
                          uint8_t channel2,
                          uint8_t channel3,
                          uint8_t channel4) = 0;
  virtual void Play(uint16_t& status,
                    uint16_t device,
                    uint16_t rate_hz,
                    uint8_t effect_option,
                    uint8_t song_end_mode,
                    const ShortString& file_name) = 0;
  virtual void Stop() = 0;

 protected:
  ~KitCalls() = default;
};
