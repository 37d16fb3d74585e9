#pragma once

// Start-up of what the program has on the real PC beyond the services (dos/pc_binding.cpp).

namespace dosrt {
// The one run-time: its heap, sized from the memory block DOS gave the program, then its
// console (see pc/pc.h).
void StartProgramRunTime();
}  // namespace dosrt
