// The caller's tune as a caller hears it: SyncTERM (found through BBSAD_SYNCTERM, a
// terminal built from its public source) calls the built bbsad's door over telnet on the
// loopback of a network namespace of the test's own, under Xvfb, its sound going to SDL's
// disk driver. The sound it plays is compared with the recorder's WAV of the same show,
// and its start with the first fade step as it went to the terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/door/loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace loopback;

constexpr uint32_t kShowRateHz = 11000;
constexpr uint32_t kTerminalRateHz = 44100;
constexpr double kKeyAtS = 9.0;

uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

bool OnPath(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A display number no X server holds.
int FreeDisplay() {
  for (int display = 60; display < 100; ++display) {
    if (!fs::exists("/tmp/.X" + std::to_string(display) + "-lock")) {
      return display;
    }
  }
  return -1;
}

// The recorder's WAV: 8-bit unsigned mono, as floats around 0.
std::vector<float> ReadWav(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  std::vector<float> samples;
  const std::size_t data = bytes.find("data");
  for (std::size_t i = data == std::string::npos ? bytes.size() : data + 8; i < bytes.size(); ++i) {
    samples.push_back((static_cast<uint8_t>(bytes[i]) - 128) / 128.0f);
  }
  return samples;
}

// SDL's disk capture, 16-bit stereo at the terminal's rate, brought to the show's rate.
std::vector<float> ReadCapture(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  const std::size_t frames = bytes.size() / 4;
  auto at = [&](std::size_t frame) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + frame * 4);
    const auto left = static_cast<int16_t>(p[0] | p[1] << 8);
    const auto right = static_cast<int16_t>(p[2] | p[3] << 8);
    return (left + right) / 65536.0f;
  };
  std::vector<float> samples;
  for (std::size_t i = 0;; ++i) {
    const double position = static_cast<double>(i) * kTerminalRateHz / kShowRateHz;
    const auto whole = static_cast<std::size_t>(position);
    if (whole + 1 >= frames) {
      break;
    }
    const double part = position - static_cast<double>(whole);
    samples.push_back(static_cast<float>(at(whole) * (1 - part) + at(whole + 1) * part));
  }
  return samples;
}

double Correlation(const std::vector<float>& a,
                   std::size_t a_from,
                   const std::vector<float>& b,
                   std::size_t b_from,
                   std::size_t count) {
  double ab = 0;
  double aa = 0;
  double bb = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = a[a_from + i];
    const double y = b[b_from + i];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

double Rms(const std::vector<float>& a, std::size_t from, std::size_t count) {
  double sum = 0;
  for (std::size_t i = from; i < from + count && i < a.size(); ++i) {
    sum += a[i] * a[i];
  }
  return std::sqrt(sum / static_cast<double>(count));
}

// Carries the bytes between the terminal and the door, and notes when the door's first
// palette change (the show's first fade step) went on to the terminal.
class Relay {
 public:
  Relay(int terminal_fd, int door_fd) : terminal_fd_(terminal_fd), door_fd_(door_fd) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
  }
  uint64_t FirstFadeStepUs() const { return first_fade_us_; }

 private:
  void Run() {
    std::string from_door;
    while (!stop_) {
      pollfd fds[2] = {{terminal_fd_, POLLIN, 0}, {door_fd_, POLLIN, 0}};
      if (::poll(fds, 2, 20) <= 0) {
        continue;
      }
      char buffer[65536];
      for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
          continue;
        }
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          return;
        }
        if (i == 1 && first_fade_us_ == 0) {
          from_door.append(buffer, static_cast<std::size_t>(n));
          if (from_door.find("\x1b]4;") != std::string::npos) {
            first_fade_us_ = NowUs();
          }
        }
        const int to = i == 0 ? door_fd_ : terminal_fd_;
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
          if (w <= 0) {
            return;
          }
          done += w;
        }
      }
    }
  }

  int terminal_fd_;
  int door_fd_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> first_fade_us_{0};
  std::thread thread_;
};

TEST(SyncTermSound, TheTerminalPlaysTheShowsTuneFromTheFirstFadeStepAndFadesItAtTheEnd) {
  const char* syncterm = std::getenv("BBSAD_SYNCTERM");
  if (syncterm == nullptr || *syncterm == '\0') {
    GTEST_SKIP() << "BBSAD_SYNCTERM names no SyncTERM binary to call the door with";
  }
  for (const char* tool : {"Xvfb", "xdotool", "ip"}) {
    if (!OnPath(tool)) {
      GTEST_SKIP() << tool << " is not installed";
    }
  }
  // A network of the test's own: the door and the terminal meet on its loopback only.
  if (::unshare(CLONE_NEWNET) != 0) {
    GTEST_SKIP() << "no network namespace of the test's own: " << std::strerror(errno);
  }
  ASSERT_EQ(std::system("ip link set lo up"), 0);

  TemporaryDirectory run;
  const int display = FreeDisplay();
  ASSERT_GT(display, 0);
  const std::string display_name = ":" + std::to_string(display);
  Child xvfb =
      Spawn({"/usr/bin/Xvfb", display_name, "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {},
            {}, run.Path());
  std::this_thread::sleep_for(1s);

  // The recorder's WAV of the same show, the Sound Blaster's stream the door sends.
  const fs::path wav = run.Path() / "show.wav";
  Child recorder = Spawn({BBSAD_RECORD_PROGRAM, "--blaster", "--key-at", "30", "-o", wav.string()},
                         {}, {}, run.Path());
  ASSERT_EQ(recorder.Wait(), 0);

  Listener listener;
  const fs::path home = run.Path() / "home";
  fs::create_directories(home);
  WriteFile(run.Path() / "syncterm.ini", "[SyncTERM]\nAudioModes=SDL\n");
  const fs::path capture = run.Path() / "heard.raw";
  Child terminal = Spawn({syncterm, "-iXW", "-q", "-n" + (run.Path() / "syncterm.ini").string(),
                          "telnet://127.0.0.1:" + std::to_string(listener.Port())},
                         {},
                         {"HOME=" + home.string(), "DISPLAY=" + display_name,
                          "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture.string()},
                         run.Path());
  const int terminal_fd = listener.Accept(20s);
  ASSERT_GE(terminal_fd, 0) << "SyncTERM did not call";
  Listener door_side;
  const int relay_fd = Connect(door_side.Port());
  const int board_fd = door_side.Accept(10s);
  ASSERT_GE(board_fd, 0);
  auto relay = std::make_unique<Relay>(terminal_fd, relay_fd);
  const fs::path drop = run.Path() / "DOOR32.SYS";
  WriteFile(drop,
            "2\r\n5\r\n115200\r\nTest Board\r\n1\r\nAnn Caller\r\nann\r\n20\r\n60\r\n1\r\n1\r\n");
  Child door = Spawn({BBSAD_PROGRAM, "--door", drop.string()}, {{board_fd, 5}},
                     {"TMPDIR=" + run.Path().string()}, run.Path());

  // When the capture grew, by the steady clock: the disk driver writes as it plays.
  std::vector<std::pair<uint64_t, uintmax_t>> growth;
  const uint64_t started_us = NowUs();
  bool key_sent = false;
  while (door.Running() && NowUs() - started_us < 60'000'000) {
    std::error_code error;
    const uintmax_t size = fs::exists(capture, error) ? fs::file_size(capture, error) : 0;
    if (growth.empty() || size != growth.back().second) {
      growth.emplace_back(NowUs(), size);
    }
    if (!key_sent && NowUs() - started_us > static_cast<uint64_t>(kKeyAtS * 1e6)) {
      std::system(("DISPLAY=" + display_name + " xdotool mousemove 100 100 key x").c_str());
      key_sent = true;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(door.Wait(), 0);
  std::this_thread::sleep_for(1s);  // the fade plays out
  ::kill(terminal.pid, SIGKILL);    // it would ask whether to leave
  terminal.Wait();
  const uint64_t fade_us = relay->FirstFadeStepUs();
  relay.reset();
  ::close(board_fd);
  ::close(relay_fd);
  ::close(terminal_fd);
  ::kill(xvfb.pid, SIGKILL);
  xvfb.Wait();
  std::printf("capture: %ju bytes, grew %zu times; key %s\n",
              growth.empty() ? uintmax_t{0} : growth.back().second, growth.size(),
              key_sent ? "sent" : "never sent");

  const std::vector<float> heard = ReadCapture(capture);
  const std::vector<float> show = ReadWav(wav);
  ASSERT_GT(heard.size(), kShowRateHz * 5) << "SyncTERM played less than 5 s";
  ASSERT_GT(show.size(), kShowRateHz * 10);
  // The first sound in the capture, and the show's.
  auto first_sound = [](const std::vector<float>& a) {
    std::size_t i = 0;
    while (i < a.size() && std::fabs(a[i]) < 0.01f) {
      ++i;
    }
    return i;
  };
  const std::size_t heard_start = first_sound(heard);
  const std::size_t show_start = first_sound(show);
  ASSERT_LT(heard_start, heard.size());
  // It is the show's tune: aligned at their first sounds, the two correlate over all the
  // capture holds before the key (fade, strobe, message).
  const std::size_t span = std::min<std::size_t>(
      heard.size() - heard_start, static_cast<std::size_t>((kKeyAtS - 1.5) * kShowRateHz));
  double best = 0;
  std::size_t best_shift = 0;
  for (std::size_t shift = 0; shift < 200 && heard_start + shift + span <= heard.size(); ++shift) {
    const double c = Correlation(heard, heard_start + shift, show, show_start, span);
    if (c > best) {
      best = c;
      best_shift = shift;
    }
  }
  std::printf("heard %.2f s of sound; correlation with the recorder's WAV over %.2f s: %.3f\n",
              static_cast<double>(heard.size() - heard_start) / kShowRateHz,
              static_cast<double>(span) / kShowRateHz, best);
  EXPECT_GT(best, 0.9);
  EXPECT_LT(best_shift, 100u);

  // It starts within 150 ms of the first fade step on the caller's line.
  ASSERT_GT(fade_us, 0u) << "the door sent no fade step";
  const uintmax_t start_byte = (heard_start + best_shift) * 4 * kTerminalRateHz / kShowRateHz;
  uint64_t start_us = 0;
  for (const auto& [when_us, size] : growth) {
    if (size > start_byte) {
      start_us = when_us;
      break;
    }
  }
  ASSERT_GT(start_us, 0u);
  // The disk driver writes a buffer (23 ms) after it has played it.
  const double late_ms =
      (static_cast<double>(start_us) - static_cast<double>(fade_us)) / 1000.0 - 23.2;
  std::printf("sound started %.1f ms after the first fade step\n", late_ms);
  EXPECT_LT(std::fabs(late_ms), 150);

  // It fades at the end: loudness falls over its last fifth of a second to a small part of
  // what it was, rather than stopping at once.
  std::size_t last = heard.size();
  while (last > 0 && std::fabs(heard[last - 1]) < 0.002f) {
    --last;
  }
  const std::size_t twentieth = kShowRateHz / 20;
  ASSERT_GT(last, heard_start + 12 * twentieth);
  std::printf("loudness by twentieths of a second, to the end:");
  for (std::size_t from = last - 12 * twentieth; from < last; from += twentieth) {
    std::printf(" %.4f", Rms(heard, from, twentieth));
  }
  std::printf("\n");
  const double before = Rms(heard, last - 6 * twentieth, 2 * twentieth);
  const double falling = Rms(heard, last - 2 * twentieth, twentieth);
  const double at_end = Rms(heard, last - twentieth, twentieth);
  EXPECT_LT(falling, before);
  EXPECT_LT(at_end, before / 4);
}

}  // namespace
