#pragma once

// The real terminal as the session drives it. The host's implementation is the tty
// (hosts/terminal/tty.h); tests put a recorder in its place.

#include <cstdint>
#include <string_view>

struct TerminalSize {
  int columns = 80;
  int rows = 25;
};

// What happened to the process since the last look, from its signals.
struct TerminalEvents {
  bool resized = false;
  bool suspend = false;    // SIGTSTP: give the terminal back and stop
  bool continued = false;  // SIGCONT: the terminal may have been used meanwhile
  int terminate = 0;       // a signal that ends the process (SIGTERM, SIGHUP, ...), 0 for none
};

class TerminalIo {
 public:
  virtual ~TerminalIo() = default;

  // Writes all of `bytes`, however long the terminal takes.
  virtual void Write(std::string_view bytes) = 0;
  // True when the terminal has taken what was written before (nothing waits in the tty's
  // output queue).
  virtual bool OutputDrained() = 0;
  // True when input waits to be read, without reading it.
  virtual bool InputPending() = 0;
  virtual TerminalSize Size() = 0;
  virtual TerminalEvents TakeEvents() = 0;
  // Raw input (no echo, no line editing, no signals from keys) or the user's own modes.
  virtual void SetRawMode(bool raw) = 0;
  // Stops the process as job control does; returns once it is continued.
  virtual void StopProcess() = 0;
  // Ends the process by `signal` with its default action; the terminal is already given back.
  virtual void EndBySignal(int signal) = 0;
  // What a crash writes to the terminal before the process dies, kept current by the session.
  virtual void SetCrashRestore(std::string_view bytes) = 0;
};
