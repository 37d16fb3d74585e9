#pragma once

// The connection to the caller as a door has it: a descriptor to read keys from and one
// to write the picture to (the same socket, or standard input and output), and the
// line's speed. Writes never block: what the line cannot take now waits here and goes
// out as it can. With a speed set the line is a modem's, 10 bits a byte (8N1): bytes leave
// no faster than bps / 10 a second, in bursts of at most a hundredth of a second's worth.
// Without one, the connection's own pace rules: nothing more is handed to the kernel
// while its send queue still holds more than a few kilobytes.
//
// A connection that closes, hangs up or fails is carrier loss: Gone() from then on, and
// nothing more is written.

#include <cstdint>
#include <string>
#include <string_view>

class Clock;

class DoorLine {
 public:
  DoorLine(int input_fd, int output_fd, uint32_t bps, Clock& clock);
  DoorLine(const DoorLine&) = delete;
  DoorLine& operator=(const DoorLine&) = delete;
  // Puts back the descriptors' blocking modes.
  ~DoorLine();

  // Queues `bytes` and writes what the line takes now.
  void Send(std::string_view bytes);
  // Writes what the line takes now of what waits.
  void Flush();
  // Nothing waits here and the kernel's queue is low: more may be made.
  bool Ready();
  // How many bytes to make next: what the line carries in about 20 ms.
  std::size_t ChunkBytes() const;
  // Sleeps until more may be written, `deadline_us` at the latest, reading keys meanwhile.
  void WaitUntilWritable(uint64_t deadline_us);
  // Reads what the caller sent, a slice at most; returns the raw bytes (keys and telnet
  // talk alike).
  std::string Read();
  bool Gone() const { return gone_; }
  bool Waiting() const { return !unsent_.empty(); }
  uint64_t BytesWritten() const { return written_; }

 private:
  void Refill();
  bool InputWaiting();

  int input_fd_;
  int output_fd_;
  uint32_t bps_;
  Clock& clock_;
  int input_flags_ = -1;
  int output_flags_ = -1;
  std::string unsent_;
  std::size_t unsent_from_ = 0;
  double tokens_ = 0;  // bytes the line may take now
  uint64_t refilled_us_ = 0;
  uint64_t written_ = 0;
  bool gone_ = false;
  bool backlog_ = false;  // the last read took a whole slice: more is waiting
};
