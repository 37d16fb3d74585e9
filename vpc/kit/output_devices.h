#pragma once

// The kit's sixteen output devices by number: whether a machine has one, and how it turns
// the mixed module into sound. The program asks for 0 or 7; a device that is not there
// gives way to the next one that is (see PlayerKit::Play).

#include <array>
#include <cstdint>

#include "pc/pc.h"

enum class DevicePresence : uint8_t {
  kAlways,
  kWithHostSound,  // when the host's audio output opens
  kNever,          // this machine has none
};

enum class DeviceSound : uint8_t {
  kNone,        // nothing is mixed, nothing is heard
  kPulseWidth,  // one bit driven by the timer: the speaker model of pc_speaker.h
  kSamples,     // an 8-bit converter: the mix itself, 8-bit unsigned
};

struct OutputDevice {
  DevicePresence presence;
  DeviceSound sound;
  const char* what;
};

constexpr std::array<OutputDevice, 16> kOutputDevices = {{
    {DevicePresence::kAlways, DeviceSound::kPulseWidth, "the PC speaker"},
    {DevicePresence::kNever, DeviceSound::kSamples, "a converter on printer port 1"},
    {DevicePresence::kNever, DeviceSound::kSamples, "a converter on printer port 2"},
    {DevicePresence::kNever, DeviceSound::kSamples, "a converter on printer port 3"},
    {DevicePresence::kNever, DeviceSound::kSamples, "a stereo converter on printer port 1"},
    {DevicePresence::kNever, DeviceSound::kSamples, "a stereo converter on printer port 2"},
    {DevicePresence::kNever, DeviceSound::kSamples, "a stereo converter on printer port 3"},
    {DevicePresence::kWithHostSound, DeviceSound::kSamples, "a Sound Blaster"},
    {DevicePresence::kNever, DeviceSound::kNone, "no device (number 8)"},
    {DevicePresence::kNever, DeviceSound::kNone, "no device (number 9)"},
    {DevicePresence::kNever, DeviceSound::kNone, "no device (number 10)"},
    {DevicePresence::kNever, DeviceSound::kNone, "no device (number 11)"},
    {DevicePresence::kNever, DeviceSound::kNone, "no device (number 12)"},
    {DevicePresence::kNever, DeviceSound::kNone, "no device (number 13)"},
    {DevicePresence::kNever, DeviceSound::kNone, "no device (number 14)"},
    {DevicePresence::kAlways, DeviceSound::kNone, "the silent output"},
}};

// A number past the last is no device: the silent output stands for it.
constexpr const OutputDevice& OutputDeviceOf(uint16_t number) {
  return kOutputDevices[number < kOutputDevices.size() ? number : Player::kDeviceSilent];
}

static_assert(OutputDeviceOf(Player::kDevicePcSpeaker).sound == DeviceSound::kPulseWidth);
static_assert(OutputDeviceOf(Player::kDeviceSoundBlaster).presence ==
              DevicePresence::kWithHostSound);
static_assert(OutputDeviceOf(Player::kDeviceSilent).presence == DevicePresence::kAlways &&
              OutputDeviceOf(Player::kDeviceSilent).sound == DeviceSound::kNone);
