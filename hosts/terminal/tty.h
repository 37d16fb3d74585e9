#pragma once

// The user's real terminal: its modes, its input and output, and the process's signals.
//
// Raw input here means: no echo, no line editing, no signals from keys (Ctrl-C, Ctrl-\ and
// Ctrl-Z are keys like any other), no flow control. Modes change with TCSANOW and never
// flush, so what the user types stays in the tty for the shell. Signals only set flags,
// which the session looks at in its hooks; a crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE,
// SIGILL) writes a ready-made byte string that gives the terminal back, puts the modes
// back and dies of the same signal.

#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>

#include "hosts/terminal/terminal_io.h"
#include "hosts/terminal/terminal_replies.h"

class Tty final : public TerminalIo {
 public:
  Tty(int output_fd, int input_fd) : output_fd_(output_fd), input_fd_(input_fd) {}
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;
  ~Tty() override;

  // Keeps the user's modes, installs the signal handlers and enters raw mode. False (and
  // nothing changed) when the modes cannot be read.
  bool Begin();
  // Sends the start-up queries and reads their replies, DA1 last, for at most `timeout`.
  // Replies that come later are picked out of the input before the key test sees it.
  TerminalReplies Query(std::chrono::milliseconds timeout);
  // Puts the user's modes back and returns what was typed ahead during the queries to the
  // tty's input, where the terminal allows it. Then, if a signal asked the process to end,
  // it ends by that signal.
  void End();

  void Write(std::string_view bytes) override;
  bool OutputDrained() override;
  bool InputPending() override;
  TerminalSize Size() override;
  TerminalEvents TakeEvents() override;
  void SetRawMode(bool raw) override;
  void StopProcess() override;
  void EndBySignal(int signal) override;
  void SetCrashRestore(std::string_view bytes) override;

 private:
  void TakeLateReplies();

  int output_fd_;
  int input_fd_;
  bool begun_ = false;
  bool broken_ = false;  // the terminal is gone (EIO): nothing more is written
  termios user_modes_{};
  termios raw_modes_{};
  ReplyParser late_replies_;
  bool awaiting_replies_ = false;
  std::string typed_ahead_;
};
