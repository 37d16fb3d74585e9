#include "hosts/door/door_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "vpc/parts/clock.h"

namespace {

constexpr double kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// The longest burst a paced line sends at once, as a share of a second.
constexpr double kBurstSeconds = 0.01;
// The kernel's queue above which an unpaced connection is taken as busy: a slow link
// holds the picture here, where a newer frame replaces it, not in the kernel.
constexpr int kKernelQueueBytes = 4096;
constexpr std::size_t kUnpacedChunkBytes = 8192;
constexpr uint64_t kIdlePollUs = 2'000;
// What one read takes of the caller's bytes; a key, a paste or a terminal's answer fits.
constexpr std::size_t kReadSliceBytes = 4096;

int MakeNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  return flags;
}

}  // namespace

DoorLine::DoorLine(int input_fd, int output_fd, uint32_t bps, Clock& clock)
    : input_fd_(input_fd), output_fd_(output_fd), bps_(bps), clock_(clock) {
  input_flags_ = MakeNonBlocking(input_fd_);
  output_flags_ = input_fd_ == output_fd_ ? -1 : MakeNonBlocking(output_fd_);
  refilled_us_ = clock_.NowUs();
}

DoorLine::~DoorLine() {
  // Output first: where both are one file description (a pty on every standard stream),
  // the input's flags are the ones from before the door.
  if (output_flags_ >= 0) {
    ::fcntl(output_fd_, F_SETFL, output_flags_);
  }
  if (input_flags_ >= 0) {
    ::fcntl(input_fd_, F_SETFL, input_flags_);
  }
}

void DoorLine::Refill() {
  const uint64_t now_us = clock_.NowUs();
  if (bps_ == 0) {
    return;
  }
  const double rate = bps_ / kBitsPerByte;
  const double burst = std::max(1.0, rate * kBurstSeconds);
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
    const ssize_t n = ::write(output_fd_, unsent_.data() + unsent_from_, allowed);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return;
      }
      gone_ = true;  // EPIPE, ECONNRESET, EIO: the caller has gone
      return;
    }
    unsent_from_ += static_cast<std::size_t>(n);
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
  int queued = 0;
  return bps_ != 0 || ::ioctl(output_fd_, TIOCOUTQ, &queued) != 0 || queued < kKernelQueueBytes;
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
  // With a slice's worth still waiting, input would wake the wait at once, every time:
  // then only a hang-up does, and the rest waits for the session's next read.
  const short input_events = backlog_ ? 0 : POLLIN;
  pollfd fds[2] = {{.fd = input_fd_, .events = input_events, .revents = 0},
                   {.fd = output_fd_, .events = POLLOUT, .revents = 0}};
  const bool watch_output = unsent && bps_ == 0;
  const int timeout_ms = static_cast<int>((until_us - now_us + 999) / 1000);
  // Input wakes the wait only to notice a hang-up; keys are read by the session.
  const int ready = ::poll(fds, watch_output ? 2 : 1, timeout_ms);
  if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
      (fds[0].revents & POLLIN) == 0) {
    gone_ = true;
  }
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    return;  // keys or a closed connection: the session reads them
  }
  if (ready == 0 || !watch_output) {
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
    const ssize_t n = ::read(input_fd_, bytes.data() + got, bytes.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    }
    gone_ = true;  // end of file: the connection closed; EIO: the terminal hung up
  }
  backlog_ = got == bytes.size();
  bytes.resize(got);
  return bytes;
}
