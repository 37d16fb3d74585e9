#pragma once

// The PC as the program sees it: ports, memory, the BIOS, the run-time's console layer,
// DOS, the heap, the run-time's error stop and the module-player kit. These are the only
// calls the program's own modules make. The one run-time (runtime/) carries out the
// console, the heap and the ways out on both machines; the hardware, DOS and the kit are
// the machine's: the real PC's in the DOS build (dos/), the virtual PC's for hosts and
// tests (vpc/machine/pc_binding.cpp, on the machine that runs the program). The hardware's
// numbers the calls take are in pc/video_bios.h and pc/ports.h.
//
// Nothing here allocates from the C++ heap, throws at the caller's level of concern, or
// needs more than the language's header-only facilities.

#include <cstdint>

#include "pc/short_string.h"

// Register block for a software interrupt, as the run-time's Intr call passes it.
struct Registers {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t si = 0;
  uint16_t di = 0;
  uint16_t ds = 0;
  uint16_t es = 0;
  uint16_t flags = 0;

  constexpr uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  constexpr uint8_t al() const { return static_cast<uint8_t>(ax); }
  constexpr uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  constexpr uint8_t cl() const { return static_cast<uint8_t>(cx); }
  constexpr uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  constexpr uint8_t dl() const { return static_cast<uint8_t>(dx); }
  constexpr uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  constexpr void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  constexpr void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  constexpr void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  constexpr void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  constexpr void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  constexpr void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
  constexpr void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
};

namespace pc {

// Writes a byte to an I/O port (OUT).
void OutPort(uint16_t port, uint8_t value);
// A far pointer: segment:offset into the machine's first megabyte.
uint8_t* Memory(uint16_t segment, uint16_t offset);
// A software interrupt (INT vector) with the registers given, which receive the results.
void Intr(uint8_t vector, Registers& registers);

}  // namespace pc

// The run-time's text console layer over the current text screen. Positions are 1-based
// and relative to the console window.
namespace console {

// Each character into the cell under the cursor in the current attribute, the cursor
// advancing: past the window's right edge to the left edge of the next row, past its
// bottom row scrolling the window up one row, the new row blank in the current attribute.
void Write(const ShortString& text);
void WriteChar(uint8_t character);  // one character, as Write
void WriteLineEnd();                // to column 1 of the next row, scrolling as Write does
// Keeps background bits 4-6 of the attribute, clears blink, takes colour (0-15).
void SetTextColor(uint8_t colour);
// Ignored when the position lies outside the window.
void MoveCursor(uint8_t column, uint8_t row);
// The cursor's column and row.
uint8_t CursorColumn();
uint8_t CursorRow();
// Ignored unless 1 <= left <= right <= columns and 1 <= top <= bottom <= rows.
void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
// The attribute that writing uses (a ScreenCell's attribute byte).
uint8_t TextAttribute();
void SetTextAttribute(uint8_t attribute);
// Returns `delay_ms` milliseconds later by the PC's timer; 0 returns at once.
void Wait(uint16_t delay_ms);
// Whether a key waits in the keyboard buffer; never reads the key.
bool KeyWaiting();
// With the check on, a Ctrl-Break seen by a write, wait or key test ends the program with
// "^C", a line end and exit code 255; off, it does nothing more.
void SetBreakCheck(bool on);

}  // namespace console

// The VGA's text look, through the video BIOS (interrupt 10h). Each call is one BIOS call.
namespace video {

// Attribute bit 7 blinks the cell (on, as every mode set leaves it) or brightens its
// background (off): function 10h, AL = 03h.
void SetBlink(bool on);
// `count` glyphs of `height` lines (a byte a line, the leftmost dot in bit 7) from
// `glyphs` into font block `block` (0-7) of the character generator, from character
// `first` on, without showing it: function 11h, AL = 00h.
void LoadFont(uint8_t block, const uint8_t* glyphs, uint8_t first, uint16_t count, uint8_t height);
// The screen shows font block `block` (0-3; block 0 is the one every mode set loads):
// function 11h, AL = 03h.
void ShowFont(uint8_t block);
// Character cells 8 dots wide (the VGA's 640-dot mode, on its 25 MHz dot clock) or the
// text modes' 9 (720 dots, 28 MHz), as every mode set leaves them. No BIOS function does
// this: it is the sequencer's clocking mode, the dot clock of the miscellaneous output
// register and the attribute controller's panning, written to their ports.
void SetEightDotCells(bool on);

}  // namespace video

// DOS services (int 21h). Each call returns a DOS error number: 0 for success. A path is
// a DOS name: bare, it names a file in the current directory of the current drive.
namespace dos {

using Handle = uint16_t;

// The full path of the program's own file, from the environment block (DOS 3.0 and later).
uint16_t ProgramPath(ShortString& path);
// Looks the name up in the environment block, upper-cased; absent gives the empty text.
ShortString GetEnv(const ShortString& name);

// Opens an existing file for reading (AH=3Dh), its position at the start.
uint16_t Open(const ShortString& path, Handle& handle);
// Creates a file for writing (AH=3Ch); a file of that name is cut to nothing first.
uint16_t Create(const ShortString& path, Handle& handle);
// Creates a file for writing only where the name is free (AH=5Bh): a file of that name
// gives error 80 (file exists) and is left as it was.
uint16_t CreateNew(const ShortString& path, Handle& handle);
// The file's length in bytes; the position stays where it was.
uint16_t FileSize(Handle handle, int32_t& size);
// Moves the position to `position` bytes from the start (AH=42h).
uint16_t Seek(Handle handle, int32_t position);
// Reads up to `count` bytes at the position (AH=3Fh); fewer at the end of the file.
uint16_t Read(Handle handle, void* buffer, uint16_t count, uint16_t& bytes_read);
// Writes `count` bytes at the position (AH=40h); a full disk takes fewer, which is no
// error; a count of 0 cuts the file at the position.
uint16_t Write(Handle handle, const void* buffer, uint16_t count, uint16_t& bytes_written);
// Closes the handle (AH=3Eh).
uint16_t Close(Handle handle);
// Deletes the file (AH=41h).
uint16_t Delete(const ShortString& path);

}  // namespace dos

// The run-time's heap (at most 10,000 bytes).
namespace heap {

// The size of the largest block Allocate could give now.
uint16_t LargestFreeBlock();
void* Allocate(uint16_t size);  // nullptr when no block is large enough
// Gives back a block Allocate gave, with the size asked for; anything else is an invalid
// pointer operation: the error stop with 204.
void Free(void* block, uint16_t size);

}  // namespace heap

// The run-time's program end and error stop.
namespace runtime {

// Where a failed call stands in the program, shown as SSSS:OOOO in the error report.
struct ErrorPlace {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// Ends the program with the exit code, the interrupt vectors the run-time took given back.
[[noreturn]] void Halt(uint8_t exit_code);
// "Runtime error NNN at SSSS:OOOO." and a line end, then ends with exit code `error`.
[[noreturn]] void RunError(uint16_t error, ErrorPlace place);
// The I/O check that follows every file operation: stops when `error` is not 0.
inline void IoCheck(uint16_t error, ErrorPlace place) {
  if (error != 0) {
    RunError(error, place);
  }
}

}  // namespace runtime

// The module-player kit.
namespace Player {
constexpr uint16_t kStatusPlaying = 0;
constexpr uint16_t kStatusFileError = 1;
constexpr uint16_t kStatusAlreadyPlaying = 2;
constexpr uint16_t kStatusNoMemory = 4;

constexpr uint16_t kDevicePcSpeaker = 0;
constexpr uint16_t kDeviceSoundBlaster = 7;
constexpr uint16_t kDeviceSilent = 15;
}  // namespace Player

// Finds out which output devices are present (the PC speaker and the silent output always).
void PlayerInit();
// The four channels' volumes, 0 (silent) to 255 (full), channel 1 first.
void PlayerSetVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4);
// Loads the module file whole and starts playing it in the background from the timer
// interrupt on `device` (an absent one gives way to the next present one, wrapping from 15
// to 0), returning at once; `status` gets one of the statuses above. Effect option 1
// leaves out the volume slide; song-end mode 4 plays the song again from its start, without
// end.
void PlayerPlay(uint16_t& status,
                uint16_t device,
                uint16_t rate_hz,
                uint8_t effect_option,
                uint8_t song_end_mode,
                const ShortString& file_name);
// Ends playback and gives back the timer, the speaker and the module's memory; nothing
// when nothing plays.
void PlayerStop();
