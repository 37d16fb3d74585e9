#pragma once

// The module-player kit's play steps, the same on every machine: the device, the name, the
// file opened, sized, taken into memory whole and closed, the module started, and the
// status each step's failure gives. A machine's kit supplies only what is its own: where
// its DOS calls go, where the module's memory comes from and the sound device that plays it.
//
// Of the sixteen devices the kit numbers, the one asked for plays when it is present,
// otherwise the next present one, wrapping from 15 to 0, at worst the silent output 15,
// which is always there. Only the low byte of the number counts, and a number past the last
// device wraps round to the first.

#include <cstdint>

#include "pc/pc.h"

namespace rt {

constexpr int kPlayerDevices = 16;
// The longest module file name the kit takes.
constexpr int kMaxModuleFileName = 52;
// DOS reads at most this much in one call.
constexpr uint16_t kModuleReadBlock = 0x8000;

// `present` holds kPlayerDevices entries.
constexpr uint16_t ChooseDevice(uint16_t asked, const bool* present) {
  uint16_t chosen = asked & 0xFF;
  if (chosen >= kPlayerDevices) {
    chosen = 0;
  }
  while (!present[chosen] && chosen != Player::kDeviceSilent) {
    chosen = static_cast<uint16_t>((chosen + 1) % kPlayerDevices);
  }
  return chosen;
}

// What a machine's kit gives the steps (each DOS call returns DOS's error number):
//
//   bool Playing()                            a playback is under way
//   const bool* Present()                     kPlayerDevices entries
//   uint16_t Open(const ShortString&, dos::Handle&), FileSize(dos::Handle, int32_t&),
//            Close(dos::Handle)               DOS's calls
//   bool Reserve(uint32_t bytes)              memory for a module of `bytes`
//   uint16_t Read(dos::Handle, uint32_t at, uint16_t count, uint16_t& got)
//                                             DOS's read into the reserved memory at `at`
//   bool Start(const PlayRequest&)            the module read whole, started on the device
//   void Release()                            gives back what Reserve took
struct PlayRequest {
  uint16_t device;  // chosen: present
  uint16_t rate_hz;
  uint8_t effect_option;
  uint8_t song_end_mode;
  uint32_t module_bytes;
};

template <typename Kit>
uint16_t PlayModule(Kit& kit,
                    uint16_t device,
                    uint16_t rate_hz,
                    uint8_t effect_option,
                    uint8_t song_end_mode,
                    const ShortString& file_name) {
  if (kit.Playing()) {
    return Player::kStatusAlreadyPlaying;
  }
  const uint16_t chosen = ChooseDevice(device, kit.Present());
  dos::Handle handle = 0;
  if (file_name.Length() > kMaxModuleFileName || kit.Open(file_name, handle) != 0) {
    return Player::kStatusFileError;
  }
  int32_t size = 0;
  if (kit.FileSize(handle, size) != 0 || size < 0) {
    kit.Close(handle);
    return Player::kStatusFileError;
  }
  const uint32_t bytes = static_cast<uint32_t>(size);
  if (!kit.Reserve(bytes)) {
    kit.Close(handle);
    return Player::kStatusNoMemory;
  }
  bool read_ok = true;
  for (uint32_t done = 0; done < bytes;) {
    const uint16_t count =
        bytes - done < kModuleReadBlock ? static_cast<uint16_t>(bytes - done) : kModuleReadBlock;
    uint16_t got = 0;
    if (kit.Read(handle, done, count, got) != 0 || got == 0) {
      read_ok = false;
      break;
    }
    done += got;
  }
  const bool closed = kit.Close(handle) == 0;
  if (!read_ok || !closed ||
      !kit.Start(PlayRequest{.device = chosen,
                             .rate_hz = rate_hz,
                             .effect_option = effect_option,
                             .song_end_mode = song_end_mode,
                             .module_bytes = bytes})) {
    kit.Release();
    return Player::kStatusFileError;
  }
  return Player::kStatusPlaying;
}

}  // namespace rt
