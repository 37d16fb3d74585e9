#include "hosts/door/ask_terminal.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "hosts/door/door_system.h"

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
    std::size_t n = 0;
    const door_system::Result result = door_system::Write(fd, bytes.data(), bytes.size(), n);
    if (result == door_system::Result::kDone && n > 0) {
      bytes.remove_prefix(n);
      continue;
    }
    if (result == door_system::Result::kWouldBlock) {
      const uint64_t now_us = NowUs();
      if (now_us >= deadline_us) {
        return false;
      }
      door_system::Wait(-1, fd, true, static_cast<int>((deadline_us - now_us + 999) / 1000));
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
      const door_system::Readiness ready = door_system::Wait(
          input_fd, output_fd, false, static_cast<int>((deadline_us - now_us + 999) / 1000));
      if (!ready.input && !ready.hung_up) {
        continue;
      }
      char buffer[512];
      std::size_t n = 0;
      const door_system::Result result = door_system::Read(input_fd, buffer, sizeof buffer, n);
      if (result == door_system::Result::kWouldBlock) {
        continue;
      }
      if (result == door_system::Result::kClosed) {
        break;  // the caller has gone: the show's line finds that out for itself
      }
      std::string reply;
      if (probe.Feed(std::string_view(buffer, n), reply, keys)) {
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
    if (const auto size = door_system::WindowSize(output_fd)) {
      terminal.columns = size->first;
      terminal.rows = size->second;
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
