#pragma once

// What the door's loopback tests and its load benchmark share: loopback sockets on free
// ports, programs started with chosen descriptors, a caller that records what it is sent,
// and the caller's screen read back by the board's ANSI reader.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/art.h"

namespace loopback {

// A listening TCP socket on 127.0.0.1 at a port the kernel picked.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int Port() const { return port_; }
  // The next connection's descriptor; -1 after `timeout`.
  int Accept(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  int port_ = 0;
};

int Connect(int port);

struct Child {
  pid_t pid = -1;
  // Waits for the end; the exit code (128 + signal when killed) and the child's usage.
  int Wait(rusage* usage = nullptr);
  bool Running();
};

// Starts `argv` with `fds[i].first` as its descriptor `fds[i].second` (the others closed),
// in `directory`, with `environment` added to the current one.
Child Spawn(const std::vector<std::string>& argv,
            const std::vector<std::pair<int, int>>& fds,
            const std::vector<std::string>& environment = {},
            const std::filesystem::path& directory = ".");

// What the caller has received, with when each read came.
struct Received {
  std::string bytes;
  std::vector<std::pair<double, std::size_t>> reads;  // seconds since start, bytes so far
};

// A caller on a connected descriptor: reads what comes; on a telnet connection answers
// option negotiation (binary, suppress go-ahead and the server's echo taken, everything
// else refused) and keeps only the data bytes.
class Caller {
 public:
  Caller(int read_fd, int write_fd, bool telnet);
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // Reads for at most `timeout`; false when the connection has closed.
  bool ReadFor(std::chrono::milliseconds timeout);
  // Reads until `done(bytes)` or the connection closes or `timeout` passes.
  template <typename Done>
  bool ReadUntil(Done done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done(received_.bytes)) {
      if (std::chrono::steady_clock::now() >= end || !ReadFor(std::chrono::milliseconds(20))) {
        return done(received_.bytes);
      }
    }
    return true;
  }
  // Reads until nothing has come for `quiet`.
  void ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
  void Send(const std::string& bytes);
  const Received& Got() const { return received_; }
  bool Closed() const { return closed_; }

 private:
  void Take(const char* data, std::size_t size);

  int read_fd_;
  int write_fd_;
  bool telnet_;
  bool closed_ = false;
  int iac_state_ = 0;
  char iac_command_ = 0;
  Received received_;
  std::chrono::steady_clock::time_point start_;
};

// The screen the bytes leave on an 80-column ANSI terminal.
Art Screen(const std::string& bytes);

// The bytes without the caller's tune (SyncTERM's audio commands, APC strings, and the BBS
// music strings, CSI | ... SO SI), as a terminal that plays them shows the rest.
std::string WithoutSound(const std::string& bytes);

// The advert's cell as this build's bbsad carries it (0-based row and column).
ScreenCell AdvertCell(int row0, int column0);

// The show's texts as this build's bbsad carries them.
std::string Message();
std::string ClosingLine();

// Whether the screen shows the advert with the message running along row 22 (any point
// of its scroll), cell for cell; the first difference found otherwise.
std::optional<std::string> AdvertDifference(const Art& screen);
// Whether row 22 holds a piece of the message yet.
bool MessageShown(const std::string& bytes);

// Whether the bytes carry text in UTF-8 (a multi-byte form of a code page 437 picture).
bool HoldsUtf8(const std::string& bytes);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text, bool executable = false);

// A fresh directory under the system's temporary one, removed with its contents.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace loopback
