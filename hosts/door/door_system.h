#pragma once

// What the door asks of the operating system, one file a system (door_system_posix.cpp,
// door_system_windows.cpp): the connection's ends and what they are, moving bytes without
// blocking, waiting on both ends, the line's modes, the node's private directory and the
// signals (on Windows, the console's events) that end the door.
//
// A connection's end is a number as board software hands it over: a POSIX descriptor; on
// Windows a C run-time descriptor for standard input and output, or an inherited Winsock
// socket's handle (DOOR32.SYS line 2).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace door_system {

// The signal numbers the door's exit codes (128 + the number) are made of, POSIX's on
// every system: a closed window or a logged-off board is a hang-up there too.
inline constexpr int kHangUp = 1;
inline constexpr int kTerminate = 15;

int StandardInput();
int StandardOutput();
int StandardError();

bool IsStreamSocket(int end);
// What a caller's socket must be: connected, not one the board listens on.
bool IsConnected(int end);
bool IsSerialLine(int end);
// Whether two ends are one file: standard error that is the caller's own line is no
// sysop's log.
bool SameFile(int a, int b);

// A closed standard stream would be the number the next file opened takes, and the show
// would go there (standard error, the board's log): each is kept by the null device
// instead. True when standard input or output was closed.
bool KeepStandardStreams();

// The drop file's bytes. Opened without waiting, so that a FIFO with no writer is refused
// at once, and only a regular file of at most `max_bytes` is read (one that grows meanwhile
// is read up to just past it); `linked` says it was reached through a link. On failure
// `error` says why.
std::string ReadDropFile(const std::string& path,
                         std::size_t max_bytes,
                         std::string& error,
                         bool& linked);

enum class Result {
  kDone,        // bytes moved (possibly none asked for)
  kWouldBlock,  // nothing can move now
  kClosed,      // end of file, hang-up, reset: the caller has gone
};
// Neither blocks once the end is non-blocking; `moved` is what was read or written.
Result Read(int end, char* buffer, std::size_t size, std::size_t& moved);
Result Write(int end, const char* bytes, std::size_t size, std::size_t& moved);

// Makes the end non-blocking; the token puts its mode back.
int MakeNonBlocking(int end);
void RestoreBlocking(int end, int token);

struct Readiness {
  bool input = false;    // bytes or the end of the input wait
  bool hung_up = false;  // the input has hung up with nothing left to read
  bool output = false;   // the output takes bytes (or has failed: the next write tells)
};
// Waits up to `timeout_ms` for input (none for -1), or for the output to take bytes when
// `watch_output` is on.
Readiness Wait(int input, int output, bool watch_output, int timeout_ms);
// What the system still holds to send on `end`; nullopt where it does not say.
std::optional<int> QueuedOutput(int end);
// The window size a pty was given (columns, rows), as a telnet or SSH server sets it.
std::optional<std::pair<int, int>> WindowSize(int end);

// The caller's terminal device in the door's modes: no echo, no line editing, no signals
// from keys, every byte passed as sent; the board's modes come back at the end. Nothing on
// anything but a terminal device.
class RawLine {
 public:
  explicit RawLine(int end);
  ~RawLine();
  RawLine(const RawLine&) = delete;
  RawLine& operator=(const RawLine&) = delete;
  void Restore();

 private:
  struct Saved;
  int end_;
  std::unique_ptr<Saved> saved_;
};

// A directory of the door's own for the module file, for the owner alone (POSIX 0700),
// named for the node under $TMPDIR (Windows: %TEMP%), removed with what is in it.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(int node);
  ~PrivateDirectory() { Remove(); }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  bool Made() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }
  // Why it could not be made.
  const std::string& Failure() const { return failure_; }
  void Remove();

 private:
  std::filesystem::path path_;
  std::string failure_;
};

// Every signal (Windows: console event) whose default would end the door is caught, and
// the first one kept for EndingSignal(); a signal ignored when the door started stays
// ignored. A crash signal another process sends counts as an ending one; the door's own
// fault takes its default course. A file-size limit fails writes, and a closed connection
// shows as a failed write, not a signal.
void TakeEndingSignals();
// The signal that asked the door to end, 0 for none yet.
int EndingSignal();

}  // namespace door_system
