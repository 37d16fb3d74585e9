#include "hosts/door/door_session.h"

#include <string>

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
  std::string out;
  picture_.Begin(out);
  line_.Send(out);
  CheckCarrier();
}

void DoorSession::CheckCarrier() {
  if (line_.Gone()) {
    lost_();
  }
}

void DoorSession::ReadKeys() {
  const std::string bytes = line_.Read();
  if (!bytes.empty()) {
    keys_seen_ += static_cast<uint64_t>(input_.Feed(bytes));
  }
  CheckCarrier();
}

void DoorSession::NextFrame() {
  if (frame_open_ && !picture_.Complete()) {
    ++frames_dropped_;
  }
  machine_.display.Capture(frame_);
  picture_.SetTarget(frame_);
  frame_open_ = !picture_.Complete();
}

void DoorSession::Pump(uint64_t deadline_us) {
  while (true) {
    ReadKeys();
    if (line_.Ready()) {
      if (picture_.Complete()) {
        if (frame_open_) {
          frame_open_ = false;
          ++frames_complete_;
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
  NextFrame();
  const uint64_t now_us = machine_.clock.NowUs();
  const uint64_t window_us = static_cast<uint64_t>(delay_ms) * 1000;
  Pump(window_us > kWaitMarginUs ? now_us + window_us - kWaitMarginUs : now_us);
}

void DoorSession::BeforeKeyTest() {
  poll_signals_();
  NextFrame();
  Pump(machine_.clock.NowUs());
  if (keys_seen_ > keys_typed_ && !machine_.keyboard.KeyWaiting()) {
    machine_.keyboard.Type(kPlaceholderKey);
    ++keys_typed_;
  }
}

void DoorSession::ProgramEnded(int /*exit_code*/) {
  poll_signals_();
  NextFrame();
  const uint64_t deadline_us = machine_.clock.NowUs() + kEndFlushUs;
  Pump(deadline_us);
  std::string out;
  picture_.End(out);
  line_.Send(out);
  while (line_.Waiting() && !line_.Gone() && machine_.clock.NowUs() < deadline_us) {
    line_.WaitUntilWritable(deadline_us);
    line_.Flush();
  }
}
