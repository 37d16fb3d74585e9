#include "hosts/door/door_session.h"

#include <string>

#include "vpc/framelog/frame_log.h"
#include "vpc/machine/machine.h"

DoorSession::DoorSession(Machine& machine,
                         DoorLine& line,
                         DoorPicture& picture,
                         std::function<void()> lost,
                         std::function<void()> poll_signals)
    : machine_(machine),
      line_(line),
      picture_(picture),
      lost_(std::move(lost)),
      poll_signals_(std::move(poll_signals)) {}

void DoorSession::Start() {
  last_key_us_ = machine_.clock.NowUs();
  std::string out;
  picture_.Begin(out);
  line_.Send(out);
  CheckCarrier();
}

void DoorSession::TakeEarlyKeys(std::string_view bytes) {
  keys_seen_ += static_cast<uint64_t>(input_.Feed(bytes));
}

void DoorSession::CheckCarrier() {
  if (line_.Gone()) {
    lost_();
  }
}

void DoorSession::ReadKeys() {
  const std::string bytes = line_.Read();
  if (!bytes.empty()) {
    const int keys = input_.Feed(bytes);
    keys_seen_ += static_cast<uint64_t>(keys);
    if (keys > 0) {
      last_key_us_ = machine_.clock.NowUs();
    }
  }
  CheckCarrier();
}

// Telnet's talk, an open subnegotiation among it, is no key: only keys keep a caller in.
void DoorSession::CheckIdle() {
  if (idle_limit_us_ == 0 || idle_ended_ || keys_seen_ > keys_typed_) {
    return;
  }
  if (machine_.clock.NowUs() - last_key_us_ >= idle_limit_us_) {
    idle_ended_ = true;
    ++keys_seen_;
  }
}

bool DoorSession::NextFrame(bool last) {
  machine_.display.Capture(frame_);
  if (frame_ == target_) {
    return false;  // nothing new to show: the picture goes on towards the one it has
  }
  // A changed screen is taken at most once a refresh. It is the first change after the
  // refresh that is taken, whatever its phase in the strobe, so the strobe's two screens
  // keep alternating where a fixed cadence would always catch the same one.
  const uint64_t now_us = machine_.clock.NowUs();
  if (!last && now_us < next_frame_us_) {
    return true;
  }
  next_frame_us_ = now_us + kFrameIntervalUs;
  if (frame_open_ && !picture_.Complete()) {
    ++frames_dropped_;
  }
  target_ = frame_;
  picture_.SetTarget(target_);
  frame_open_ = !picture_.Complete();
  if (!frame_open_) {
    LogFrame();
  }
  return false;
}

void DoorSession::LogFrame() {
  if (frame_log_ != nullptr) {
    frame_log_->Frame(target_, machine_.clock.NowUs(), FrameLog::WallNowUs());
  }
}

void DoorSession::Pump(uint64_t deadline_us) {
  while (true) {
    ReadKeys();
    if (line_.Ready()) {
      // The sound goes out when the picture leaves the line free, or before it when the
      // terminal would run out of sound otherwise.
      const uint64_t now_us = machine_.clock.NowUs();
      if (sound_ != nullptr && (picture_.Complete() || sound_->Urgent(now_us))) {
        std::string sound;
        sound_->Next(sound, now_us);
        if (!sound.empty()) {
          line_.Send(sound);
          CheckCarrier();
          continue;
        }
      }
      if (picture_.Complete()) {
        if (frame_open_) {
          frame_open_ = false;
          ++frames_complete_;
          LogFrame();
        }
        return;
      }
      std::string out;
      picture_.Next(out, line_.ChunkBytes());
      line_.Send(out);
      CheckCarrier();
      continue;
    }
    CheckCarrier();
    if (machine_.clock.NowUs() >= deadline_us) {
      return;
    }
    line_.WaitUntilWritable(deadline_us);
  }
}

void DoorSession::BeforeWait(uint16_t delay_ms) {
  poll_signals_();
  const bool held = NextFrame(false);
  const uint64_t now_us = machine_.clock.NowUs();
  // Until the wait's own end, which the run-time's pacing keeps on the show's clock: a
  // window from now would run past it after the program's work, and the wait that follows
  // would start afresh, its whole length without the line.
  const uint64_t wait_end_us = machine_.WaitEndUs(delay_ms);
  const uint64_t end_us =
      wait_end_us > now_us + kWaitMarginUs ? wait_end_us - kWaitMarginUs : now_us;
  // A screen held back for the refresh goes once the refresh comes, when the wait leaves a
  // refresh's time to carry it: the next look may be a whole message step away. In the
  // strobe's short waits it gives way to the next screen, as the strobe alternates.
  if (held && next_frame_us_ + kFrameIntervalUs <= end_us) {
    Pump(next_frame_us_);
    machine_.clock.SleepUntilUs(next_frame_us_);
    NextFrame(false);
  }
  Pump(end_us);
}

void DoorSession::BeforeKeyTest() {
  poll_signals_();
  NextFrame(false);
  Pump(machine_.clock.NowUs());
  CheckIdle();
  if (keys_seen_ > keys_typed_ && !machine_.keyboard.KeyWaiting()) {
    machine_.keyboard.Type(kPlaceholderKey);
    ++keys_typed_;
    if (keys_typed_ == 1 && sound_ != nullptr) {
      sound_->MessageEnded(machine_.clock.NowUs());
    }
    if (frame_log_ != nullptr) {
      frame_log_->Key(machine_.clock.NowUs(), FrameLog::WallNowUs());
    }
  }
}

void DoorSession::ProgramEnded(int /*exit_code*/) {
  poll_signals_();
  NextFrame(true);
  const uint64_t deadline_us = machine_.clock.NowUs() + kEndFlushUs;
  Pump(deadline_us);
  std::string out;
  if (sound_ != nullptr) {
    sound_->End(out);
  }
  picture_.End(out);
  line_.Send(out);
  while (line_.Waiting() && !line_.Gone() && machine_.clock.NowUs() < deadline_us) {
    line_.WaitUntilWritable(deadline_us);
    line_.Flush();
  }
}
