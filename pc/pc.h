#pragma once

// The PC as the program sees it: ports, memory, the BIOS, the run-time's console layer,
// DOS, the heap, the run-time's error stop and the module-player kit. These are the only
// calls the program's own modules make; a DOS build implements them on the real machine,
// the virtual PC implements them for hosts and tests (vpc/machine/pc_binding.cpp, on the
// machine that runs the program). The hardware's numbers the calls take are in
// pc/video_bios.h and pc/ports.h.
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

// Hardware and memory.
void OutPort(uint16_t port, uint8_t value);
// A far pointer: segment:offset into the machine's first megabyte.
uint8_t* Memory(uint16_t segment, uint16_t offset);
void Intr(uint8_t vector, Registers& registers);

}  // namespace pc

// The run-time's text console layer over the current text screen. Positions are 1-based
// and relative to the console window.
namespace console {

void Write(const ShortString& text);
void WriteChar(uint8_t character);
void WriteLineEnd();  // carriage return and line feed
// Keeps background bits 4-6 of the attribute, clears blink, takes colour (0-15).
void SetTextColor(uint8_t colour);
// Ignored when the position lies outside the window.
void MoveCursor(uint8_t column, uint8_t row);
uint8_t CursorColumn();
uint8_t CursorRow();
// Ignored unless 1 <= left <= right <= columns and 1 <= top <= bottom <= rows.
void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
uint8_t TextAttribute();
void SetTextAttribute(uint8_t attribute);
void Wait(uint16_t delay_ms);  // 0 returns at once
bool KeyWaiting();             // never reads the key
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

uint16_t LargestFreeBlock();
void* Allocate(uint16_t size);  // nullptr when no block is large enough
void Free(void* block, uint16_t size);

}  // namespace heap

// The run-time's program end and error stop.
namespace runtime {

// Where a failed call stands in the program, shown as SSSS:OOOO in the error report.
struct ErrorPlace {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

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

void PlayerInit();
void PlayerSetVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4);
void PlayerPlay(uint16_t& status,
                uint16_t device,
                uint16_t rate_hz,
                uint8_t effect_option,
                uint8_t song_end_mode,
                const ShortString& file_name);
void PlayerStop();
