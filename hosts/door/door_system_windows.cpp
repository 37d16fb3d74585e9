// The door's system calls on Windows. A DOOR32.SYS telnet door's end is the board's Winsock
// socket, inherited; a stdio door's ends are standard input and output, pipes as board
// software and servers hand them over (or the socket itself, which Winsock handles are).
// Windows has no terminal modes to take on either and no signals: a console's Ctrl-C,
// Ctrl-Break, its closing and the system's logging off or shutting down end the door.

#include "hosts/door/door_system.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>

namespace door_system {
namespace {

std::atomic<int> g_signal{0};

constexpr int kInterrupt = 2;  // SIGINT's number: Ctrl-C and Ctrl-Break
// How often a wait on pipes, which Windows cannot wait on for data, looks again.
constexpr int kPipeLookMs = 1;

struct Winsock {
  Winsock() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

void NeedWinsock() {
  static const Winsock started;
}

// What an end is. A socket Winsock does not know as its own (wine's Winsock, for one, does
// not know a socket a parent process handed down) is still one for select, ReadFile and
// WriteFile, which is all the door needs of it.
enum class Kind { kSocket, kSocketByHandle, kPipe, kDisk, kOther };

SOCKET CandidateOf(int end) {
  if (end >= 0 && end <= 2) {
    const intptr_t handle = ::_get_osfhandle(end);
    return handle == -1 || handle == -2 ? INVALID_SOCKET : static_cast<SOCKET>(handle);
  }
  return end > 2 ? static_cast<SOCKET>(end) : INVALID_SOCKET;
}

Kind KindOf(int end) {
  NeedWinsock();
  static std::map<int, Kind> known;  // the door has one thread
  if (const auto found = known.find(end); found != known.end()) {
    return found->second;
  }
  const SOCKET candidate = CandidateOf(end);
  Kind kind = Kind::kOther;
  int type = 0;
  int length = sizeof type;
  const HANDLE handle = reinterpret_cast<HANDLE>(candidate);
  if (candidate == INVALID_SOCKET) {
    kind = Kind::kOther;
  } else if (getsockopt(candidate, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) ==
             0) {
    kind = Kind::kSocket;
  } else if (GetFileType(handle) == FILE_TYPE_PIPE) {
    // select takes sockets alone: a pipe fails it with WSAENOTSOCK.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(candidate, &readable);
    timeval none{};
    kind = select(0, &readable, nullptr, nullptr, &none) >= 0 ? Kind::kSocketByHandle : Kind::kPipe;
  } else if (GetFileType(handle) == FILE_TYPE_DISK) {
    kind = Kind::kDisk;
  }
  known[end] = kind;
  return kind;
}

bool IsSocket(Kind kind) {
  return kind == Kind::kSocket || kind == Kind::kSocketByHandle;
}

// The socket behind an end, INVALID_SOCKET for anything else.
SOCKET SocketOf(int end) {
  return IsSocket(KindOf(end)) ? CandidateOf(end) : INVALID_SOCKET;
}

// Whether a socket is ready now for reading (or writing).
bool SocketReady(SOCKET socket, bool write) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval none{};
  return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &none) > 0;
}

HANDLE HandleOf(int end) {
  if (end >= 0 && end <= 2) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(end));
  }
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(end));
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = kInterrupt;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT) {
    signal = kHangUp;
  } else if (event == CTRL_SHUTDOWN_EVENT) {
    signal = kTerminate;
  }
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
  if (signal != kInterrupt) {
    Sleep(4000);  // Windows ends the process once this returns: the door ends it first
  }
  return TRUE;
}

// Bytes waiting in a pipe; -1 when its writer has gone.
int PipeBytes(HANDLE pipe) {
  DWORD available = 0;
  if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) {
    return -1;
  }
  return static_cast<int>(available);
}

}  // namespace

int StandardInput() {
  return 0;
}
int StandardOutput() {
  return 1;
}
int StandardError() {
  return 2;
}

bool IsStreamSocket(int end) {
  const Kind kind = KindOf(end);
  if (kind == Kind::kSocketByHandle) {
    return true;  // its type cannot be asked: the board said it is the caller's connection
  }
  int type = 0;
  int length = sizeof type;
  return kind == Kind::kSocket &&
         getsockopt(CandidateOf(end), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                    &length) == 0 &&
         type == SOCK_STREAM;
}

bool IsConnected(int end) {
  const Kind kind = KindOf(end);
  if (kind == Kind::kSocketByHandle) {
    return true;
  }
  if (kind != Kind::kSocket) {
    return false;
  }
  const SOCKET socket = CandidateOf(end);
  BOOL listening = FALSE;
  int length = sizeof listening;
  sockaddr_storage peer{};
  int peer_length = sizeof peer;
  return !(getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening),
                      &length) == 0 &&
           listening != FALSE) &&
         getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

// Serial lines (COM ports) are not taken on Windows: their handles need the comm API's
// timeouts, which the door has no use for anywhere else.
bool IsSerialLine(int /*end*/) {
  return false;
}

bool SameFile(int a, int b) {
  return HandleOf(a) == HandleOf(b);
}

bool KeepStandardStreams() {
  bool stdio_closed = false;
  for (const int fd : {0, 1, 2}) {
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle == -1 || handle == -2) {
      stdio_closed = stdio_closed || fd != 2;
      const int null = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
      if (null >= 0 && null != fd) {
        ::_dup2(null, fd);
        ::_close(null);
      }
    }
  }
  return stdio_closed;
}

std::string ReadDropFile(const std::string& path,
                         std::size_t max_bytes,
                         std::string& error,
                         bool& linked) {
  std::error_code failed;
  const std::filesystem::file_status entry = std::filesystem::symlink_status(path, failed);
  linked = !failed && std::filesystem::is_symlink(entry);
  const std::filesystem::file_status status = std::filesystem::status(path, failed);
  if (failed) {
    error = failed.message();
    return {};
  }
  if (!std::filesystem::is_regular_file(status)) {
    error =
        std::string(std::filesystem::is_directory(status) ? "a directory" : "not a regular file") +
        ", not a drop file";
    return {};
  }
  const uintmax_t size = std::filesystem::file_size(path, failed);
  if (!failed && size > max_bytes) {
    error = "is " + std::to_string(size) + " bytes, too long for a drop file";
    return {};
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot be opened";
    return {};
  }
  std::string text;
  char buffer[4096];
  while (text.size() <= max_bytes) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, n);
    if (n < sizeof buffer) {
      if (std::ferror(file) != 0) {
        error = "cannot be read";
      }
      break;
    }
  }
  std::fclose(file);
  return text;
}

Result Read(int end, char* buffer, std::size_t size, std::size_t& moved) {
  moved = 0;
  const Kind kind = KindOf(end);
  if (kind == Kind::kSocketByHandle) {
    if (!SocketReady(CandidateOf(end), false)) {
      return Result::kWouldBlock;
    }
    DWORD got = 0;
    if (ReadFile(HandleOf(end), buffer, static_cast<DWORD>(size), &got, nullptr) == 0 || got == 0) {
      return Result::kClosed;
    }
    moved = got;
    return Result::kDone;
  }
  if (kind == Kind::kSocket) {
    const SOCKET socket = CandidateOf(end);
    for (;;) {
      const int n = recv(socket, buffer, static_cast<int>(size), 0);
      if (n > 0) {
        moved = static_cast<std::size_t>(n);
        return Result::kDone;
      }
      if (n == 0) {
        return Result::kClosed;
      }
      const int error = WSAGetLastError();
      if (error == WSAEINTR) {
        continue;
      }
      return error == WSAEWOULDBLOCK ? Result::kWouldBlock : Result::kClosed;
    }
  }
  const HANDLE handle = HandleOf(end);
  DWORD wanted = static_cast<DWORD>(size);
  if (kind == Kind::kPipe) {
    const int waiting = PipeBytes(handle);
    if (waiting < 0) {
      return Result::kClosed;
    }
    if (waiting == 0) {
      return Result::kWouldBlock;
    }
    wanted = std::min(wanted, static_cast<DWORD>(waiting));
  } else if (kind != Kind::kDisk) {
    return Result::kWouldBlock;  // a console is no caller's line
  }
  DWORD got = 0;
  if (ReadFile(handle, buffer, wanted, &got, nullptr) == 0 || got == 0) {
    return Result::kClosed;
  }
  moved = got;
  return Result::kDone;
}

Result Write(int end, const char* bytes, std::size_t size, std::size_t& moved) {
  moved = 0;
  const Kind kind = KindOf(end);
  if (kind == Kind::kSocketByHandle && !SocketReady(CandidateOf(end), true)) {
    return Result::kWouldBlock;
  }
  if (kind == Kind::kSocket) {
    const SOCKET socket = CandidateOf(end);
    for (;;) {
      const int n = send(socket, bytes, static_cast<int>(size), 0);
      if (n >= 0) {
        moved = static_cast<std::size_t>(n);
        return Result::kDone;
      }
      const int error = WSAGetLastError();
      if (error == WSAEINTR) {
        continue;
      }
      return error == WSAEWOULDBLOCK ? Result::kWouldBlock : Result::kClosed;
    }
  }
  DWORD put = 0;
  if (WriteFile(HandleOf(end), bytes, static_cast<DWORD>(size), &put, nullptr) == 0) {
    return Result::kClosed;
  }
  moved = put;
  return Result::kDone;
}

// Winsock cannot tell a socket's mode; board software hands over blocking ones.
int MakeNonBlocking(int end) {
  u_long on = 1;
  if (KindOf(end) != Kind::kSocket || ioctlsocket(CandidateOf(end), FIONBIO, &on) != 0) {
    return -1;  // pipes are read only what waits, and written whole
  }
  return 0;
}

void RestoreBlocking(int end, int token) {
  u_long off = 0;
  if (token == 0 && KindOf(end) == Kind::kSocket) {
    ioctlsocket(CandidateOf(end), FIONBIO, &off);
  }
}

Readiness Wait(int input, int output, bool watch_output, int timeout_ms) {
  Readiness readiness;
  const SOCKET input_socket = input < 0 ? INVALID_SOCKET : SocketOf(input);
  const SOCKET output_socket = SocketOf(output);
  if ((input < 0 || input_socket != INVALID_SOCKET) &&
      (!watch_output || output_socket != INVALID_SOCKET)) {
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    if (input_socket != INVALID_SOCKET) {
      FD_SET(input_socket, &readable);
    }
    if (watch_output) {
      FD_SET(output_socket, &writable);
    }
    timeval timeout{.tv_sec = timeout_ms / 1000, .tv_usec = (timeout_ms % 1000) * 1000};
    if (readable.fd_count + writable.fd_count == 0) {
      Sleep(static_cast<DWORD>(timeout_ms));
      return readiness;
    }
    if (select(0, &readable, &writable, nullptr, &timeout) > 0) {
      readiness.input = input_socket != INVALID_SOCKET && FD_ISSET(input_socket, &readable);
      readiness.output = watch_output && FD_ISSET(output_socket, &writable);
    }
    return readiness;
  }
  // Pipes: looked at until something waits or the time is up; a pipe takes what is written.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (input >= 0) {
      const HANDLE handle = HandleOf(input);
      if (input_socket != INVALID_SOCKET) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(input_socket, &readable);
        timeval none{};
        readiness.input = select(0, &readable, nullptr, nullptr, &none) > 0;
      } else if (KindOf(input) == Kind::kPipe) {
        const int waiting = PipeBytes(handle);
        readiness.input = waiting > 0;
        readiness.hung_up = waiting < 0;
      } else if (KindOf(input) == Kind::kDisk) {
        readiness.input = true;
      }
    }
    readiness.output = watch_output;
    if (readiness.input || readiness.hung_up || readiness.output ||
        std::chrono::steady_clock::now() >= deadline) {
      return readiness;
    }
    Sleep(kPipeLookMs);
  }
}

std::optional<int> QueuedOutput(int /*end*/) {
  return std::nullopt;
}

std::optional<std::pair<int, int>> WindowSize(int /*end*/) {
  return std::nullopt;  // a pipe or a socket carries no window size
}

struct RawLine::Saved {};

RawLine::RawLine(int end) : end_(end), saved_(std::make_unique<Saved>()) {}

RawLine::~RawLine() = default;

void RawLine::Restore() {}

PrivateDirectory::PrivateDirectory(int node) {
  std::error_code failed;
  const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
  if (failed) {
    failure_ = failed.message();
    return;
  }
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "bbsad-node" + std::to_string(node) + "-";
    for (int i = 0; i < 6; ++i) {
      name += kLetters[random() % (sizeof kLetters - 1)];
    }
    const std::filesystem::path path = base / name;
    // %TEMP% is the user's own; the directory is made new, never taken over.
    if (CreateDirectoryW(path.c_str(), nullptr) != 0) {
      path_ = path;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  failure_ = "cannot make a directory in " + base.string();
}

void PrivateDirectory::Remove() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }
}

void TakeEndingSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int EndingSignal() {
  return g_signal.load();
}

}  // namespace door_system
