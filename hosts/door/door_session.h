#pragma once

// Presents a running machine to a caller on a door's line (see door_picture.h for what is
// sent, door_line.h for how). The show keeps its own clock: the picture goes out in the
// program's waits, never longer than the wait lasts, and a frame the line has not carried
// by the time the next is due is dropped. The caller's keys end the message as typed keys
// end it on the PC: each becomes a key in the BIOS buffer; telnet's own bytes never do.
// When the caller has gone, `lost` runs (it does not return).

#include <cstdint>
#include <functional>
#include <string_view>

#include "hosts/door/caller_input.h"
#include "hosts/door/door_line.h"
#include "hosts/door/door_picture.h"
#include "hosts/door/door_sound.h"
#include "vpc/parts/display.h"
#include "vpc/parts/host_hooks.h"

class FrameLog;
class Machine;

class DoorSession final : public HostHooks {
 public:
  // What a wait keeps back for the program's own work after the picture's.
  static constexpr uint64_t kWaitMarginUs = 1'000;
  // How long the last picture may take to go out after the program has ended.
  static constexpr uint64_t kEndFlushUs = 5'000'000;
  static constexpr uint16_t kPlaceholderKey = 0x3920;  // space bar

  DoorSession(Machine& machine,
              DoorLine& line,
              DoorPicture& picture,
              std::function<void()> lost,
              std::function<void()> poll_signals);

  void BeforeWait(uint16_t delay_ms) override;
  void BeforeKeyTest() override;
  void ProgramEnded(int exit_code) override;

  // The first bytes: a cleared screen.
  void Start();
  // What the caller sent before the show began (the terminal's answers taken out).
  void TakeEarlyKeys(std::string_view bytes);
  // Hears every frame once the caller has all of it, and the key.
  void SetFrameLog(FrameLog* log) { frame_log_ = log; }
  // The caller's sound, sent between the picture's bytes (not owned; nullptr for none).
  void SetSound(DoorSound* sound) { sound_ = sound; }

  // After `limit_us` with no key from the caller (0: never), the door presses one itself:
  // the show ends as at a key, and IdleEnded() says so.
  void SetIdleLimit(uint64_t limit_us) { idle_limit_us_ = limit_us; }
  bool IdleEnded() const { return idle_ended_; }

  uint64_t FramesSent() const { return frames_complete_; }
  uint64_t FramesDropped() const { return frames_dropped_; }
  uint64_t KeysSeen() const { return keys_seen_; }

 private:
  void ReadKeys();
  void CheckIdle();
  // The screen as it is now becomes the target when it has changed and a refresh has
  // passed since the last one; `last` takes it whatever the time. True when a changed
  // screen waits for the refresh.
  bool NextFrame(bool last);
  // Sends the picture as the line takes it until it is complete or `deadline_us` comes.
  void Pump(uint64_t deadline_us);
  void CheckCarrier();
  void LogFrame();

  Machine& machine_;
  DoorLine& line_;
  DoorPicture& picture_;
  std::function<void()> lost_;
  std::function<void()> poll_signals_;
  CallerInput input_;
  // The VGA's 70 Hz refresh: no BBS line carries more, and the strobe's 5 ms steps would
  // only cost work the caller never sees.
  static constexpr uint64_t kFrameIntervalUs = 1'000'000 / 70;
  DisplayFrame frame_;
  DisplayFrame target_;  // the last screen given to the picture
  uint64_t next_frame_us_ = 0;
  uint64_t frames_complete_ = 0;
  uint64_t frames_dropped_ = 0;
  bool frame_open_ = false;  // the last frame has not been carried yet
  uint64_t keys_seen_ = 0;
  uint64_t idle_limit_us_ = 0;
  uint64_t last_key_us_ = 0;
  bool idle_ended_ = false;
  uint64_t keys_typed_ = 0;
  FrameLog* frame_log_ = nullptr;
  DoorSound* sound_ = nullptr;
};
