#pragma once

// The user's real terminal: its modes, its input and output, and the process's signals.
//
// One Tty at a time owns the terminal and the signal handlers: a second Begin is refused.
// What Begin changes (the handlers the process had, its signal stack, the terminal's modes)
// and what the session changes on the screen go on one undo list, which End, a signal end
// and a crash undo newest first; the handlers the process had before are put back.
//
// Raw input here means: no echo, no line editing, no signals from keys (Ctrl-C, Ctrl-\ and
// Ctrl-Z are keys like any other), no flow control. Modes change with TCSANOW and never
// flush, so what the user types stays in the tty for the shell. Keys are never read, only
// counted, with two exceptions that can be given back: the replies to the start-up queries
// and a lone end-of-file key (below).
//
// Signals only set flags, which the session looks at in its hooks: every catchable signal
// whose default action ends the process ends the show, with the terminal handed back
// first; a signal ignored when the process started stays ignored. A crash (SIGSEGV, SIGBUS,
// SIGABRT, SIGFPE, SIGILL, SIGSYS, SIGTRAP raised by the kernel) writes the ready-made bytes of the
// undo list, puts the modes back and dies of the same signal.
//
// A terminal that has gone (hang-up, EIO, ENXIO on its input or output) ends the show as
// SIGHUP does.
//
// One implementation a system: tty.cpp on POSIX, tty_windows.cpp on Windows, where the
// console takes the same sequences (virtual terminal processing), the modes are the
// console's, Ctrl-Break and closing the window stand for SIGINT and SIGHUP, keys are
// peeked at in the console's input and never taken, and crash restoring is the unhandled
// exception filter's.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/terminal/terminal_io.h"
#include "hosts/terminal/terminal_replies.h"
#include "hosts/terminal/terminal_undo.h"

// The user's terminal for the show: output on standard output, which must be a terminal
// of at least `columns` x `rows`; keys from standard input, or from the terminal itself
// when standard input is something else. False, with the reason in one line, otherwise.
bool OpenUserTerminal(int columns, int rows, int& output_fd, int& input_fd, std::string& refusal);

// Whether standard input and output are both the terminal; `size` is its window (0 x 0 when
// it does not say).
bool StandardStreamsAreTerminal(TerminalSize& size);

// Writes past a file-size limit fail rather than end the process (POSIX's SIGXFSZ ignored),
// whichever thread makes them.
void LetFileSizeLimitFailWrites();

class Tty final : public TerminalIo {
 public:
  Tty(int output_fd, int input_fd);
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;
  ~Tty() override;

  // Takes the terminal: keeps the user's modes, takes the signals and enters raw mode.
  // False, and nothing changed, when a Tty holds the terminal already or the modes cannot
  // be read.
  bool Begin();
  // Sends the start-up queries and reads their replies, DA1 last, for at most `timeout`.
  // When keys wait already (typed ahead of the show) nothing is asked and nothing is read:
  // the replies stay unknown. A key typed while the replies come in is given back at once
  // where the kernel lets keys be put back (TIOCSTI); elsewhere it counts as typed ahead.
  TerminalReplies Query(std::chrono::milliseconds timeout);
  // What the host removes when it ends the run itself, on a signal (the program's
  // temporary files); cleared once run.
  void SetEndCleanup(std::function<void()> cleanup) { end_cleanup_ = std::move(cleanup); }
  // Sleeps until input waits or `timeout` has passed.
  void WaitForInput(std::chrono::milliseconds timeout);
  // Takes the waiting input when it is one key press alone; anything longer (a paste, keys
  // typed ahead, a key's escape sequence) stays for the shell.
  void TakeLoneKey();
  // Undoes everything still on the list. Then, if a signal asked the process to end, it
  // ends by that signal.
  void End();

  void Write(std::string_view bytes) override;
  bool OutputDrained() override;
  // The first time keys wait, a lone end-of-file character (VEOF, Ctrl-D) is taken out of
  // the input, so that it cannot close the user's shell; any other lone byte is put back.
  // Neither happens where the kernel refuses to put a key back.
  bool InputPending() override;
  TerminalSize Size() override;
  TerminalEvents TakeEvents() override;
  void SetRawMode(bool raw) override;
  void StopProcess() override;
  void EndBySignal(int signal) override;
  void SetCrashRestore(std::string_view bytes) override;

 private:
  void TakeSignals();
  void Gone();
  void GiveBack(std::string_view keys);
  void TakeEndOfFile(int waiting);
  void UpdateCrashBytes();

  int output_fd_;
  int input_fd_;
  bool begun_ = false;
  bool broken_ = false;  // the terminal is gone: nothing more is written
  bool can_give_back_ = false;
  bool key_examined_ = false;
  bool end_of_file_taken_ = false;
  struct Modes;  // the system's terminal modes: the user's and the show's
  std::unique_ptr<Modes> modes_;
  TerminalUndo undo_;
  std::string typed_ahead_;  // keys read that could not be given back
  std::function<void()> end_cleanup_;
};
