#pragma once

// What a PC gives the run-time, and all of it: memory, the BIOS's video and keyboard
// services, the break the BIOS notes, the timer, the memory DOS gave the program and DOS's
// program end. Each build defines PcSeam and these calls once: the virtual PC on one of its
// machines, the DOS platform on the real PC. The run-time reaches nothing else of either.
//
// The notes at the end tell a host that presents a machine what the run-time is about to
// do or has done; a real PC shows its screen all the time and takes no notice of them.

#include <cstdint>

#include "pc/pc.h"

class PcSeam;

namespace rt {
class RunTime;
}

namespace seam {

// A far pointer: segment:offset into the first megabyte.
uint8_t* Memory(PcSeam& pc, uint16_t segment, uint16_t offset);
// The video BIOS, int 10h.
void VideoBios(PcSeam& pc, Registers& registers);
// The keyboard BIOS's status call (int 16h AH=01h): whether a key waits; the key stays.
bool KeyWaiting(PcSeam& pc);
// Whether Ctrl-Break was pressed (int 1Bh) since the last time this was asked.
bool TakeBreak(PcSeam& pc);
// Returns `delay_ms` milliseconds later by the PC's timer.
void WaitMilliseconds(PcSeam& pc, uint16_t delay_ms);
// Up to `max_bytes` of the memory block DOS gave the program, for the heap; `bytes` gets
// how many there are (0 when DOS left none).
uint8_t* HeapArena(PcSeam& pc, uint16_t max_bytes, uint16_t& bytes);
// Ends the program with `exit_code` (int 21h AH=4Ch), the vectors the program took given
// back first.
[[noreturn]] void Exit(PcSeam& pc, uint8_t exit_code);

// The run-time of the program running now, which the program's calls in pc/pc.h reach.
rt::RunTime& ProgramRunTime();

// For a host presenting the machine: before every character and line end the console
// writes, after each character (in video memory by then) and line end, before every wait
// and every key test.
void BeforeOutput(PcSeam& pc);
void AfterChar(PcSeam& pc, uint8_t character, uint8_t attribute);
void AfterLineEnd(PcSeam& pc);
void BeforeWait(PcSeam& pc, uint16_t delay_ms);
void BeforeKeyTest(PcSeam& pc);

}  // namespace seam
