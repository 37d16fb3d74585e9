#pragma once

namespace dosrt {
// Sizes the heap from the memory block DOS gave the program (see pc/pc.h, heap).
void StartHeap();
}  // namespace dosrt
