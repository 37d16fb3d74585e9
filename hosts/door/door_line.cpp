#include "hosts/door/door_line.h"

#include <algorithm>
#include <cmath>

#include "hosts/door/door_system.h"
#include "vpc/parts/clock.h"

namespace {

constexpr double kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// The longest burst a paced line sends at once, as a share of a second, and at least so
// many bytes: on a slow line a burst of a byte or two is lost to each wake-up's lateness.
constexpr double kMinBurstBytes = 16;
constexpr double kBurstSeconds = 0.01;
// The kernel's queue above which an unpaced connection is taken as busy: a slow link
// holds the picture here, where a newer frame replaces it, not in the kernel.
constexpr int kKernelQueueBytes = 4096;
constexpr std::size_t kUnpacedChunkBytes = 8192;
constexpr uint64_t kIdlePollUs = 2'000;
// What one read takes of the caller's bytes; a key, a paste or a terminal's answer fits.
constexpr std::size_t kReadSliceBytes = 4096;

}  // namespace

DoorLine::DoorLine(int input_fd, int output_fd, uint32_t bps, Clock& clock)
    : input_fd_(input_fd), output_fd_(output_fd), bps_(bps), clock_(clock) {
  input_flags_ = door_system::MakeNonBlocking(input_fd_);
  output_flags_ = input_fd_ == output_fd_ ? -1 : door_system::MakeNonBlocking(output_fd_);
  refilled_us_ = clock_.NowUs();
}

DoorLine::~DoorLine() {
  // Output first: where both are one file description (a pty on every standard stream),
  // the input's flags are the ones from before the door.
  door_system::RestoreBlocking(output_fd_, output_flags_);
  door_system::RestoreBlocking(input_fd_, input_flags_);
}

void DoorLine::Refill() {
  const uint64_t now_us = clock_.NowUs();
  if (bps_ == 0) {
    return;
  }
  const double rate = bps_ / kBitsPerByte;
  const double burst = std::max(kMinBurstBytes, rate * kBurstSeconds);
  tokens_ = std::min(burst, tokens_ + rate * static_cast<double>(now_us - refilled_us_) / 1e6);
  refilled_us_ = now_us;
}

void DoorLine::Send(std::string_view bytes) {
  if (gone_) {
    return;
  }
  if (unsent_from_ == unsent_.size()) {
    unsent_.clear();
    unsent_from_ = 0;
  }
  unsent_ += bytes;
  Flush();
}

void DoorLine::Flush() {
  while (!gone_ && unsent_from_ < unsent_.size()) {
    std::size_t allowed = unsent_.size() - unsent_from_;
    if (bps_ != 0) {
      Refill();
      allowed = std::min(allowed, static_cast<std::size_t>(std::floor(tokens_)));
      if (allowed == 0) {
        return;
      }
    }
    std::size_t n = 0;
    const door_system::Result result =
        door_system::Write(output_fd_, unsent_.data() + unsent_from_, allowed, n);
    if (result == door_system::Result::kWouldBlock) {
      return;
    }
    if (result == door_system::Result::kClosed) {
      gone_ = true;
      return;
    }
    unsent_from_ += n;
    written_ += static_cast<uint64_t>(n);
    if (bps_ != 0) {
      tokens_ -= static_cast<double>(n);
    }
  }
  if (unsent_from_ == unsent_.size()) {
    unsent_.clear();
    unsent_from_ = 0;
  }
}

bool DoorLine::Ready() {
  Flush();
  if (gone_ || unsent_from_ < unsent_.size()) {
    return false;
  }
  const std::optional<int> queued = door_system::QueuedOutput(output_fd_);
  return bps_ != 0 || !queued || *queued < kKernelQueueBytes;
}

std::size_t DoorLine::ChunkBytes() const {
  if (bps_ == 0) {
    return kUnpacedChunkBytes;
  }
  return std::max<std::size_t>(16, static_cast<std::size_t>(bps_ / kBitsPerByte * 0.02));
}

void DoorLine::WaitUntilWritable(uint64_t deadline_us) {
  const uint64_t now_us = clock_.NowUs();
  if (gone_ || now_us >= deadline_us) {
    return;
  }
  uint64_t until_us = deadline_us;
  const bool unsent = unsent_from_ < unsent_.size();
  if (bps_ != 0) {
    Refill();
    const double rate = bps_ / kBitsPerByte;
    const double missing = std::max(0.0, 1.0 - tokens_);
    until_us = std::min(until_us, now_us + static_cast<uint64_t>(missing / rate * 1e6) + 1);
  } else if (!unsent) {
    until_us = std::min(until_us, now_us + kIdlePollUs);  // the kernel's queue drains
  }
  const bool watch_output = unsent && bps_ == 0;
  const int timeout_ms = static_cast<int>((until_us - now_us + 999) / 1000);
  // Input wakes the wait only to notice a hang-up; keys are read by the session.
  // With a slice's worth still waiting, input would wake the wait at once, every time:
  // then it wakes nothing, and the rest waits for the session's next read.
  const door_system::Readiness ready =
      door_system::Wait(backlog_ ? -1 : input_fd_, output_fd_, watch_output, timeout_ms);
  if (ready.hung_up) {
    gone_ = true;
  }
  if (ready.input) {
    return;  // keys or a closed connection: the session reads them
  }
  if (!(ready.hung_up || ready.output) || !watch_output) {
    clock_.SleepUntilUs(until_us);
  }
}

std::string DoorLine::Read() {
  // One slice a call: a caller who sends faster than the show reads is held back by the
  // kernel's buffers and the connection's flow control, never by the door's memory, and
  // the show's clock is not spent draining the flood.
  std::string bytes(kReadSliceBytes, '\0');
  std::size_t got = 0;
  while (!gone_ && got < bytes.size()) {
    std::size_t n = 0;
    const door_system::Result result =
        door_system::Read(input_fd_, bytes.data() + got, bytes.size() - got, n);
    if (result == door_system::Result::kWouldBlock) {
      break;
    }
    if (result == door_system::Result::kClosed) {
      gone_ = true;
      break;
    }
    got += n;
  }
  backlog_ = got == bytes.size();
  bytes.resize(got);
  return bytes;
}
