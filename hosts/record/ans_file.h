#pragma once

// The show as an animated ANSI file, for boards that play .ans screens to their callers at
// logoff: code page 437 bytes, the 16 colours as ANSI-BBS sends them (SGR 30-37 and 40-47,
// bold for the bright foreground, blink for attribute bit 7), the palette effects by OSC 4,
// and the show's pace kept by the line speed the file sets (CSI 0 ; Ps2 * r): the terminal
// shows the bytes as they would arrive over a line of that speed, so frames are sent when
// the show reaches them, and quiet stretches are filled with a sequence that changes
// nothing. A frame the line cannot carry in time is dropped: the file draws the newest
// frame due once the line is free. It ends at the moment the key goes in, the advert with
// its message on the screen, and carries a SAUCE record.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "hosts/record/show_recording.h"

namespace ans_file {
// 115,200 bps, number 11 of the speed sequence: some 11,500 characters a second, enough
// for the message to move at every step and for about two whole screens a second.
constexpr int kSpeedNumber = 11;
constexpr const char* kTitle = "bbsad: the board's advert";
}  // namespace ans_file

struct AnsFile {
  std::vector<uint8_t> bytes;  // the whole file, SAUCE record included
  // A recorder frame the file shows whole, and the length of content that completes it.
  struct Shown {
    uint64_t frame = 0;
    std::size_t end = 0;
  };
  std::vector<Shown> shown;  // in the order they are drawn; the last one is the key's frame
  uint64_t last_frame = 0;   // the frame at the key
};

// The recording's frames from the first to the one at the key. `date` is SAUCE's CCYYMMDD.
AnsFile MakeAnsFile(const ShowRecording& recording, const char* date);
// Frames 0 to `last_frame` of 70 Hz refreshes, as `frame_at` gives them.
AnsFile MakeAnsFile(const std::function<DisplayFrame(uint64_t)>& frame_at,
                    uint64_t last_frame,
                    const char* date);
