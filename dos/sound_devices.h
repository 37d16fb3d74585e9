#pragma once

// The kit's two sounding outputs on the real PC. Each plays blocks of 8-bit unsigned mono
// samples that it asks `fill` for: its interrupt feeds the samples (the time-critical
// part), and mixes the next block with interrupts on again once it has acknowledged the
// interrupt, so a long mix never holds up the next sample.

#include <cstdint>

namespace dosrt {

using FillBlock = void (*)(uint8_t* out, uint16_t count);

// PC speaker: PIT channel 0 interrupts at the sample rate, channel 2 in one-shot mode is
// loaded with each sample's pulse width; the BIOS tick goes on at 18.2 Hz.
// The rate the speaker really plays when asked for `rate_hz` (a whole PIT divisor).
uint16_t SpeakerRate(uint16_t rate_hz);
void SpeakerStart(uint16_t rate_hz, FillBlock fill);
void SpeakerStop();

// Sound Blaster at the address, IRQ and DMA channel of BLASTER (A220 I7 D1 where a field
// is missing): found when its DSP answers a reset and raises its IRQ when asked.
bool SoundBlasterDetect();
// 8-bit mono auto-init DMA from `buffer` (2 * block bytes, not crossing a 64 KB page).
void SoundBlasterStart(uint16_t rate_hz, FillBlock fill, uint8_t* buffer, uint16_t block);
void SoundBlasterStop();

}  // namespace dosrt
