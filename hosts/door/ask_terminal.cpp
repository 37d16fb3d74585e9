#include "hosts/door/ask_terminal.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

namespace {

constexpr std::size_t kMaxName = 40;

uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Writes all of `bytes` by `deadline_us`; false when the connection is gone or too slow.
bool WriteAll(int fd, std::string_view bytes, uint64_t deadline_us) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const uint64_t now_us = NowUs();
      if (now_us >= deadline_us) {
        return false;
      }
      pollfd out{.fd = fd, .events = POLLOUT, .revents = 0};
      ::poll(&out, 1, static_cast<int>((deadline_us - now_us + 999) / 1000));
      continue;
    }
    return false;
  }
  return true;
}

// Type-ahead taken while the terminal is asked: more than a key is needed to end the
// message, and a flood must not grow the door.
constexpr std::size_t kMaxEarlyKeyBytes = 4096;

}  // namespace

CallerTerminal AskTerminal(int input_fd, int output_fd, bool telnet, bool ask, std::string& keys) {
  TerminalProbe probe(telnet);
  CallerTerminal terminal;
  if (ask) {
    uint64_t deadline_us = NowUs() + TerminalProbe::kAnswerWaitUs;
    bool open = WriteAll(output_fd, probe.Opening(), deadline_us);
    while (open && !probe.Done()) {
      const uint64_t now_us = NowUs();
      if (now_us >= deadline_us) {
        break;
      }
      pollfd in{.fd = input_fd, .events = POLLIN, .revents = 0};
      const int ready = ::poll(&in, 1, static_cast<int>((deadline_us - now_us + 999) / 1000));
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready <= 0) {
        continue;
      }
      char buffer[512];
      const ssize_t n = ::read(input_fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        continue;
      }
      if (n <= 0) {
        break;  // the caller has gone: the show's line finds that out for itself
      }
      std::string reply;
      if (probe.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), reply, keys)) {
        deadline_us = NowUs() + TerminalProbe::kAnswerWaitUs;
      }
      if (!reply.empty()) {
        open = WriteAll(output_fd, reply, deadline_us);
      }
      if (keys.size() >= kMaxEarlyKeyBytes) {
        break;  // a caller typing this much is not waited on: the rest stays unread
      }
    }
    probe.Finish(keys);
    terminal = probe.Result();
  }
  if (!terminal.size_reported) {
    winsize size{};
    if (::ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      terminal.columns = size.ws_col;
      terminal.rows = size.ws_row;
      terminal.size_reported = true;
    }
  }
  if (terminal.name.empty()) {
    if (const char* term = std::getenv("TERM"); term != nullptr) {
      for (const char* c = term; *c != '\0' && terminal.name.size() < kMaxName; ++c) {
        terminal.name += *c > 0x20 && *c < 0x7F ? *c : '?';
      }
    }
  }
  return terminal;
}
