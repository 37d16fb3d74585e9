#pragma once

// What goes out on a door's line besides the picture: the caller's sound, as commands the
// caller's terminal plays (see caller_audio.h, caller_music.h). The session hands it the
// line whenever the picture leaves the line free, and before the picture when the sound
// says the terminal is about to run out of it. Commands go out whole, never split by the
// picture's bytes.

#include <cstdint>
#include <string>

class DoorSound {
 public:
  virtual ~DoorSound() = default;
  // Appends what is due by `now_us`, whole commands only; nothing when nothing is due.
  virtual void Next(std::string& out, uint64_t now_us) = 0;
  // The caller's key has ended the message: the wipe and the picture's fade-out follow,
  // then the music stops.
  virtual void MessageEnded(uint64_t /*now_us*/) {}
  // Whether the terminal runs out of sound unless it is sent more now, picture or not.
  virtual bool Urgent(uint64_t now_us) const = 0;
  // The last bytes, at the show's end or when the door is ended early: the sound stopped,
  // the terminal's channels as they were.
  virtual void End(std::string& out) = 0;
};
