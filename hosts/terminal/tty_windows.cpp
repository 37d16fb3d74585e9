// The user's terminal on Windows: the console (the console host or Windows Terminal), which
// takes the same sequences once virtual terminal processing is on. Its modes and code page
// are the user's again at the end; keys are peeked at in the console's input buffer and
// never taken, so the key that ends the show is left for the shell.

#include "hosts/terminal/tty.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/terminal/terminal_sequences.h"

namespace {

// What POSIX would have sent: the session and the exit code speak of these.
constexpr int kHangUp = 1;      // the console window closed, the user logged off
constexpr int kInterrupt = 2;   // Ctrl-Break (Ctrl-C is a key in the show's modes)
constexpr int kTerminate = 15;  // the system shutting down

std::atomic<Tty*> g_owner{nullptr};
std::atomic<int> g_terminate{0};

// The crash restore, double-buffered so that the exception filter never reads a
// half-written one.
constexpr size_t kCrashRestoreMax = 2048;
char g_crash_restore[2][kCrashRestoreMax];
size_t g_crash_restore_length[2] = {0, 0};
std::atomic<int> g_crash_restore_current{0};
HANDLE g_output = INVALID_HANDLE_VALUE;
HANDLE g_input = INVALID_HANDLE_VALUE;
DWORD g_user_input_mode = 0;
DWORD g_user_output_mode = 0;
std::atomic<int> g_have_modes{0};

HANDLE NativeOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

void WriteAllRaw(HANDLE handle, const char* bytes, size_t length) {
  while (length > 0) {
    DWORD written = 0;
    if (WriteFile(handle, bytes, static_cast<DWORD>(length), &written, nullptr) == 0 ||
        written == 0) {
      return;
    }
    bytes += written;
    length -= written;
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = kInterrupt;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT) {
    signal = kHangUp;
  } else if (event == CTRL_SHUTDOWN_EVENT) {
    signal = kTerminate;
  }
  int none = 0;
  g_terminate.compare_exchange_strong(none, signal);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the process once this returns: wait here for the show to give the
    // console back and end (its ExitProcess ends this thread too), a few seconds at most.
    Sleep(4000);
  }
  return TRUE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  const int current = g_crash_restore_current.load(std::memory_order_acquire);
  WriteAllRaw(g_output, g_crash_restore[current], g_crash_restore_length[current]);
  if (g_have_modes) {
    SetConsoleMode(g_input, g_user_input_mode);
    SetConsoleMode(g_output, g_user_output_mode);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

bool IsKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) {
    return false;
  }
  // Shift, Ctrl, Alt and the lock keys alone send nothing to a program.
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return false;
    default:
      return true;
  }
}

// The key presses waiting in the console's input, looked at and left there.
int KeysWaiting(HANDLE input) {
  // A look at the input's state first: a console that fills its buffer from a terminal
  // (wine's) reads what waits there only when the handle is waited on.
  WaitForSingleObject(input, 0);
  DWORD count = 0;
  if (GetNumberOfConsoleInputEvents(input, &count) == 0) {
    return -1;
  }
  if (count == 0) {
    return 0;
  }
  std::vector<INPUT_RECORD> records(count);
  DWORD read = 0;
  if (PeekConsoleInputW(input, records.data(), count, &read) == 0) {
    return -1;
  }
  int keys = 0;
  for (DWORD i = 0; i < read; ++i) {
    keys += IsKeyPress(records[i]) ? 1 : 0;
  }
  return keys;
}

}  // namespace

struct Tty::Modes {
  DWORD user_input = 0;
  DWORD user_output = 0;
  UINT user_output_code_page = 0;
  DWORD raw_input = 0;
  TerminalSize last_size;
};

Tty::Tty(int output_fd, int input_fd)
    : output_fd_(output_fd), input_fd_(input_fd), modes_(std::make_unique<Modes>()) {}

Tty::~Tty() {
  End();
}

bool OpenUserTerminal(int columns, int rows, int& output_fd, int& input_fd, std::string& refusal) {
  output_fd = 1;
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleMode(NativeOf(1), &mode) == 0 ||
      GetConsoleScreenBufferInfo(NativeOf(1), &info) == 0) {
    refusal = "standard output is not a console; run bbsad in a console window or Windows Terminal";
    return false;
  }
  const int shown_columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int shown_rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (shown_columns < columns || shown_rows < rows) {
    refusal = "the terminal is " + std::to_string(shown_columns) + " columns by " +
              std::to_string(shown_rows) + " rows; the show needs at least " +
              std::to_string(columns) + " by " + std::to_string(rows);
    return false;
  }
  input_fd = 0;
  if (GetConsoleMode(NativeOf(0), &mode) == 0) {
    const HANDLE console =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    input_fd = console == INVALID_HANDLE_VALUE
                   ? -1
                   : ::_open_osfhandle(reinterpret_cast<intptr_t>(console), 0);
    if (input_fd < 0) {
      refusal = "cannot read keys from the console";
      return false;
    }
  }
  return true;
}

bool StandardStreamsAreTerminal(TerminalSize& size) {
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleMode(NativeOf(0), &mode) == 0 || GetConsoleMode(NativeOf(1), &mode) == 0) {
    return false;
  }
  const bool known = GetConsoleScreenBufferInfo(NativeOf(1), &info) != 0;
  size = TerminalSize{.columns = known ? info.srWindow.Right - info.srWindow.Left + 1 : 0,
                      .rows = known ? info.srWindow.Bottom - info.srWindow.Top + 1 : 0};
  return true;
}

void Tty::WaitForInput(std::chrono::milliseconds timeout) {
  const HANDLE input = NativeOf(input_fd_);
  // The handle is signalled for any event (a key's release, a focus change): those are no
  // keys, so the wait sleeps on for them.
  if (WaitForSingleObject(input, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0 &&
      KeysWaiting(input) == 0) {
    Sleep(static_cast<DWORD>(timeout.count()));
  }
}

void Tty::TakeLoneKey() {
  const HANDLE input = NativeOf(input_fd_);
  if (KeysWaiting(input) != 1) {
    return;
  }
  DWORD count = 0;
  GetNumberOfConsoleInputEvents(input, &count);
  std::vector<INPUT_RECORD> records(count);
  DWORD read = 0;
  if (count == 0 || PeekConsoleInputW(input, records.data(), count, &read) == 0) {
    return;
  }
  // The key press and what came before it; its release, if it has come, goes too.
  DWORD take = 0;
  while (take < read && !IsKeyPress(records[take])) {
    ++take;
  }
  ++take;
  if (take < read && records[take].EventType == KEY_EVENT &&
      records[take].Event.KeyEvent.bKeyDown == 0) {
    ++take;
  }
  std::vector<INPUT_RECORD> taken(take);
  ReadConsoleInputW(input, taken.data(), take, &read);
}

void LetFileSizeLimitFailWrites() {}  // Windows has no file-size limit signal

bool Tty::Begin() {
  Tty* none = nullptr;
  if (begun_ || !g_owner.compare_exchange_strong(none, this)) {
    return false;
  }
  const HANDLE input = NativeOf(input_fd_);
  const HANDLE output = NativeOf(output_fd_);
  if (GetConsoleMode(input, &modes_->user_input) == 0 ||
      GetConsoleMode(output, &modes_->user_output) == 0) {
    g_owner = nullptr;
    return false;
  }
  // Virtual terminal processing is what the show needs of the console: without it the
  // sequences would be drawn as text.
  if (SetConsoleMode(output, modes_->user_output | ENABLE_PROCESSED_OUTPUT |
                                 ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    g_owner = nullptr;
    return false;
  }
  begun_ = true;
  g_output = output;
  g_input = input;
  g_user_input_mode = modes_->user_input;
  g_user_output_mode = modes_->user_output;
  g_have_modes = 1;
  g_terminate = 0;
  can_give_back_ = true;  // WriteConsoleInput puts keys back
  modes_->user_output_code_page = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  modes_->last_size = Size();
  undo_.Record("modes", "", [this, input, output] {
    SetConsoleMode(input, modes_->user_input);
    SetConsoleMode(output, modes_->user_output);
    SetConsoleOutputCP(modes_->user_output_code_page);
    g_have_modes = 0;
  });
  TakeSignals();

  // No echo, no line editing, Ctrl-C a key; the terminal's replies come in as input.
  modes_->raw_input =
      (modes_->user_input &
       ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT)) |
      ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_WINDOW_INPUT;
  SetRawMode(true);
  return true;
}

void Tty::TakeSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(OnCrash);
  undo_.Record("console events", "", [previous] {
    SetUnhandledExceptionFilter(previous);
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  });
}

TerminalReplies Tty::Query(std::chrono::milliseconds timeout) {
  const HANDLE input = NativeOf(input_fd_);
  // The console itself says where the user's cursor is.
  TerminalReplies console;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(NativeOf(output_fd_), &info) != 0) {
    console.cursor_column = info.dwCursorPosition.X - info.srWindow.Left + 1;
    console.cursor_row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  }
  // Only Windows Terminal answers the palette and mode queries as input; a console that
  // does not (the console host of older Windows, wine's) would let its answers trickle in
  // as keys, or print them.
  const char* windows_terminal = std::getenv("WT_SESSION");
  if (windows_terminal == nullptr || *windows_terminal == '\0' || KeysWaiting(input) != 0) {
    return console;
  }
  std::string queries;
  queries += seq::kSaveCursor;
  queries += seq::kHomeCursor;
  queries += seq::kQueryCursorPosition;
  queries += seq::kRestoreCursor;
  queries += seq::kQueryCursorPosition;
  queries += seq::kQuerySyncMode;
  for (int colour = 0; colour < 16; ++colour) {
    queries += "\x1b]4;";
    queries += std::to_string(colour);
    queries += ";?\x1b\\";
  }
  queries += seq::kQueryForeground;
  queries += seq::kQueryBackground;
  queries += seq::kQueryDeviceAttributes;
  Write(queries);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ReplyParser parser;
  std::vector<INPUT_RECORD> others;  // what is not the terminal's reply goes back too
  while (!parser.Replies().device_attributes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 ||
        WaitForSingleObject(input, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
      break;
    }
    INPUT_RECORD records[64];
    DWORD read = 0;
    if (ReadConsoleInputW(input, records, 64, &read) == 0) {
      break;
    }
    std::string text;
    for (DWORD i = 0; i < read; ++i) {
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      if (records[i].EventType == KEY_EVENT && key.bKeyDown != 0 && key.uChar.UnicodeChar != 0 &&
          key.uChar.UnicodeChar < 0x80) {
        text.push_back(static_cast<char>(key.uChar.UnicodeChar));
      } else if (records[i].EventType != KEY_EVENT) {
        others.push_back(records[i]);
      }
    }
    parser.Feed(text);
  }
  parser.Finish();
  GiveBack(parser.Typed());
  if (!others.empty()) {
    DWORD written = 0;
    WriteConsoleInputW(input, others.data(), static_cast<DWORD>(others.size()), &written);
  }
  TerminalReplies replies = parser.Replies();
  replies.cursor_column =
      replies.cursor_column.has_value() ? replies.cursor_column : console.cursor_column;
  replies.cursor_row = replies.cursor_row.has_value() ? replies.cursor_row : console.cursor_row;
  return replies;
}

void Tty::GiveBack(std::string_view keys) {
  std::vector<INPUT_RECORD> records;
  for (char c : keys) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.uChar.UnicodeChar = static_cast<WCHAR>(static_cast<unsigned char>(c));
    records.push_back(record);
    record.Event.KeyEvent.bKeyDown = FALSE;
    records.push_back(record);
  }
  if (!records.empty()) {
    DWORD written = 0;
    WriteConsoleInputW(NativeOf(input_fd_), records.data(), static_cast<DWORD>(records.size()),
                       &written);
  }
}

void Tty::End() {
  if (!begun_) {
    return;
  }
  begun_ = false;
  undo_.Run([this](std::string_view bytes) { Write(bytes); });
  UpdateCrashBytes();
  g_owner = nullptr;
  const int signal = g_terminate;
  if (signal != 0) {
    EndBySignal(signal);
  }
}

void Tty::Gone() {
  broken_ = true;
  int none = 0;
  g_terminate.compare_exchange_strong(none, kHangUp);
}

void Tty::Write(std::string_view bytes) {
  if (broken_) {
    return;
  }
  const HANDLE output = NativeOf(output_fd_);
  const char* data = bytes.data();
  size_t length = bytes.size();
  while (length > 0) {
    DWORD written = 0;
    if (WriteFile(output, data, static_cast<DWORD>(length), &written, nullptr) == 0) {
      Gone();
      return;
    }
    data += written;
    length -= written;
  }
}

bool Tty::OutputDrained() {
  return true;  // the console takes every write before it returns
}

void Tty::TakeEndOfFile(int) {}  // a console has no end-of-file key that closes the shell

bool Tty::InputPending() {
  if (!typed_ahead_.empty()) {
    return true;
  }
  const int waiting = KeysWaiting(NativeOf(input_fd_));
  if (waiting < 0) {
    Gone();
    return false;
  }
  return waiting > 0;
}

TerminalSize Tty::Size() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(NativeOf(output_fd_), &info) == 0) {
    return TerminalSize{};
  }
  return TerminalSize{.columns = info.srWindow.Right - info.srWindow.Left + 1,
                      .rows = info.srWindow.Bottom - info.srWindow.Top + 1};
}

TerminalEvents Tty::TakeEvents() {
  TerminalEvents events;
  if (begun_) {
    const TerminalSize now = Size();
    if (now.columns != modes_->last_size.columns || now.rows != modes_->last_size.rows) {
      modes_->last_size = now;
      events.resized = true;
    }
  }
  events.terminate = g_terminate;
  return events;
}

void Tty::SetRawMode(bool raw) {
  if (begun_) {
    SetConsoleMode(NativeOf(input_fd_), raw ? modes_->raw_input : modes_->user_input);
  }
}

void Tty::StopProcess() {}  // no job control: the show goes on

void Tty::EndBySignal(int signal) {
  if (end_cleanup_) {
    const std::function<void()> cleanup = std::move(end_cleanup_);
    end_cleanup_ = nullptr;
    cleanup();
  }
  if (begun_) {
    begun_ = false;
    undo_.Run([this](std::string_view bytes) { Write(bytes); });
    g_owner = nullptr;
  }
  ExitProcess(static_cast<UINT>(128 + signal));
}

void Tty::SetCrashRestore(std::string_view bytes) {
  if (!begun_) {
    return;
  }
  if (bytes.empty()) {
    undo_.Forget("screen");
  } else {
    undo_.Record("screen", std::string(bytes));
  }
  UpdateCrashBytes();
}

void Tty::UpdateCrashBytes() {
  const std::string bytes = undo_.Bytes();
  const int next = 1 - g_crash_restore_current.load(std::memory_order_relaxed);
  const size_t length = bytes.size() < kCrashRestoreMax ? bytes.size() : kCrashRestoreMax;
  std::memcpy(g_crash_restore[next], bytes.data(), length);
  g_crash_restore_length[next] = length;
  g_crash_restore_current.store(next, std::memory_order_release);
}
