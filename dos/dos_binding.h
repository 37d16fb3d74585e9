#pragma once

// Start-up of what the program has on the real PC beyond the services (dos/pc_binding.cpp).

namespace dosrt {
// The one run-time: its heap, sized from the memory block DOS gave the program, then its
// console (see pc/pc.h).
void StartProgramRunTime();
// Measures the wait's loop against one BIOS clock tick; before the player takes the timer.
void CalibrateWait();
}  // namespace dosrt
