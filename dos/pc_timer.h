#pragma once

// The PC's clock for the program's waits: PIT channel 0 counts 1,193,182 input clocks a
// second, and each time it runs out the BIOS adds a tick at 0040:006C. The tick and the
// latched count together read the time to the input clock, whatever the processor's speed.

#include <cstdint>

namespace dosrt {

constexpr uint32_t kPitHz = 1193182;

// Channel 0 at the BIOS's rate but in mode 2, whose count runs down once per tick (mode 3,
// the BIOS's own, runs it down twice); TimerStop, on the way out, puts mode 3 back.
void TimerStart();
void TimerStop();

// Input clocks since some moment, wrapping round at 2^32 (about an hour). From the
// program's thread: it turns interrupts off and on again.
uint32_t TimerClocks();

// A busy wait of `delay_ms` milliseconds by the clock, over sooner once `done` is set.
// Paced by the run-time's rule (runtime/paced_wait.h), as on the virtual PC.
inline constexpr bool kNeverDone = false;
void WaitMilliseconds(uint16_t delay_ms, const volatile bool& done = kNeverDone);

// For a player that runs channel 0 at `divisor` (0: back to the BIOS's rate) and calls
// TimerInterrupt on each of its interrupts: the clock then counts those. With interrupts
// off.
void TimerLoad(uint16_t divisor);
void TimerInterrupt();

}  // namespace dosrt
