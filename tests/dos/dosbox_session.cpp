/*
 * Runs DOS programs in a headless DOSBox and turns the files they leave into values a test can
 * check. The constructor lays out a temporary folder with the C: drive in it, and the setters and
 * Command only collect settings, which Run writes into the configuration before it starts DOSBox
 * as a child process and waits for it. Result, Log and Sound read the files of that run, so they
 * belong after Run and before the destructor, which deletes the folder. StrongestFrequencies uses
 * no session: it finds the main tones in any samples through the FFT here.
 */
#include "tests/dos/dosbox_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, not an error, so a program that wrote
// nothing shows up later as no screens and a throw from Value.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void CopyInto(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Transforms in place, forward and unscaled. The size must be a power of two, since both the
// reordering and the doubling of length rely on it.
void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Puts the entries in bit-reversed order, with j as a counter that carries from the top bit
  // down: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    // Swaps each pair once; without the test the second visit would undo the first.
    if (i < j) {
      std::swap(a[i], a[j]);
    }
  }
  // Joins neighbouring transforms of half the length into one of the full length, until one covers
  // the whole array. The factor w turns by one step for each k.
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2 * M_PI / static_cast<double>(length);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += length) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + length / 2] * w;
        a[i + k] = u + v;
        a[i + k + length / 2] = u - v;
        w *= step;
      }
    }
  }
}

}  // namespace

std::string DosScreen::Row(int row) const {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    text.push_back(static_cast<char>(Character(column, row)));
  }
  return text;
}

// Throws on a missing name, so that a value never written cannot pass for a real 0, which is what
// many checks expect.
long RunnerResult::Value(const std::string& name) const {
  const auto it = values.find(name);
  if (it == values.end()) {
    throw std::runtime_error("the runner wrote no " + name);
  }
  return it->second;
}

DosBoxSession::DosBoxSession(Hardware hardware) : hardware_(hardware) {
  // A writable array, because mkdtemp puts the folder's name over the X's in place.
  char pattern[] = "/tmp/bbsad-dosbox-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder");
  }
  root_ = pattern;
  drive_ = root_ / "c";
  fs::create_directory(drive_);
  CopyInto(BBSAD_DOS_EXE, drive_ / "BBSAD.EXE");
  CopyInto(BBSAD_DOS_RUNNER, drive_ / "RUNNER.EXE");
  CopyInto(BBSAD_DOS_WITHOUT_UNREAL, drive_ / "NOUNREAL.EXE");
}

DosBoxSession::~DosBoxSession() {
  // The error code keeps remove_all from throwing on a file it cannot delete, which in a
  // destructor would end the program.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

bool DosBoxSession::Run(std::chrono::seconds limit) {
  const fs::path config = root_ / "dosbox.conf";
  {
    // The block closes the stream, so the whole configuration is on disk before DOSBox starts.
    std::ofstream out(config);
    out << "[sdl]\nfullscreen=false\noutput=surface\n"
           "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
           "[cpu]\ncore=auto\ncputype=auto\ncycles="
        << cycles_
        << "\n"
           "[mixer]\nnosound=false\nrate="
        << kMixerRateHz << "\nblocksize=" << kMixerBlock
        << "\nprebuffer=20\n"
           "[sblaster]\nsbtype="
        << sound_blaster_type_ << "\nsbbase=" << sound_blaster_base_
        << "\nirq=7\ndma=1\nhdma=5\noplmode=none\n"
           "[gus]\ngus=false\n[speaker]\npcspeaker="
        << (hardware_ == Hardware::kBoth ? "true" : "false") << "\npcrate=" << kMixerRateHz
        << "\ntandy=off\ndisney=false\n"
           "[autoexec]\nmount c \""
        << drive_.string() << "\"\nc:\n";
    // The commands follow the mount and the change to C:, and the exit after them ends DOSBox once
    // the last one is done.
    for (const std::string& line : commands_) {
      out << line << "\n";
    }
    out << "exit\n";
  }
  const std::string log = (root_ / "dosbox.log").string();
  const std::string sound = (root_ / "sound.raw").string();
  // The disk driver writes one mixer block, then sleeps this long: one block's length
  // keeps the capture in step with the emulated time.
  const std::string delay_ms = std::to_string(kMixerBlock * 1000 / kMixerRateHz);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    return false;
  }
  // If dosbox cannot be started, the child leaves by _exit, without running the test program's own
  // clean-up a second time, and its 127 makes Run return false.
  if (child == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", delay_ms.c_str(), 1);
    const std::string config_path = config.string();
    ::execlp("dosbox", "dosbox", "-conf", config_path.c_str(), "-exit",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  bool finished = false;
  // Polls without blocking, as a plain waitpid could not keep to the limit.
  while (std::chrono::steady_clock::now() - start < limit) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      finished = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Waiting after the kill reaps the child, so nothing still writes to the folder when it is read
  // or deleted.
  if (!finished) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  wall_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string DosBoxSession::Log() const {
  const std::vector<uint8_t> bytes = ReadFile(root_ / "dosbox.log");
  return std::string(bytes.begin(), bytes.end());
}

RunnerResult DosBoxSession::Result(const std::string& name) const {
  RunnerResult result;
  std::istringstream text([&] {
    const std::vector<uint8_t> bytes = ReadFile(drive_ / (name + ".TXT"));
    return std::string(bytes.begin(), bytes.end());
  }());
  std::string key;
  long value = 0;
  // Reading stops at the first pair whose value is not a number.
  while (text >> key >> value) {
    if (key == "copy_tick") {
      result.copy_ticks.push_back(value);
    } else if (key == "mode_control") {
      // This key opens a new look and the keys below fill in the latest one, so it has to come
      // first in each group. Before any look is open, they land in values.
      result.looks.push_back(ScreenLook{.mode_control = static_cast<int>(value)});
    } else if (key == "map_select" && !result.looks.empty()) {
      result.looks.back().map_select = static_cast<int>(value);
    } else if (key == "clocking_mode" && !result.looks.empty()) {
      result.looks.back().clocking_mode = static_cast<int>(value);
    } else if (key == "miscellaneous" && !result.looks.empty()) {
      result.looks.back().miscellaneous = static_cast<int>(value);
    } else if (key == "panning" && !result.looks.empty()) {
      result.looks.back().panning = static_cast<int>(value);
    } else if (key == "font_hash" && !result.looks.empty()) {
      result.looks.back().font_hash = static_cast<uint32_t>(value);
    } else if (key == "dac" && !result.looks.empty()) {
      result.looks.back().dac.push_back(static_cast<uint32_t>(value));
    } else {
      result.values[key] = value;
    }
  }
  const std::vector<uint8_t> screens = ReadFile(drive_ / (name + ".BIN"));
  // A text screen is 80 * 25 cells of 2 bytes, 4000 in all, so 12000 bytes give three screens. An
  // incomplete one at the end is dropped.
  for (std::size_t at = 0; at + 4000 <= screens.size(); at += 4000) {
    DosScreen screen;
    std::copy_n(screens.begin() + static_cast<std::ptrdiff_t>(at), 4000, screen.bytes.begin());
    result.screens.push_back(screen);
  }
  return result;
}

std::vector<int16_t> DosBoxSession::Sound() const {
  const std::vector<uint8_t> bytes = ReadFile(root_ / "sound.raw");
  std::vector<int16_t> left;
  // A frame is 4 bytes, the left sample first, low byte first. Bytes 0x00 0xFF make 0xFF00, which
  // the cast turns into -256.
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    left.push_back(static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8)));
  }
  return left;
}

std::vector<double> StrongestFrequencies(const std::vector<double>& samples,
                                         std::size_t start,
                                         std::size_t count,
                                         double rate_hz,
                                         int peaks) {
  // Takes the largest power of two within count, for the FFT: 20000 samples asked for means 16384
  // used.
  std::size_t n = 1;
  while (n * 2 <= count) {
    n *= 2;
  }
  std::vector<std::complex<double>> a(n);
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The checked at() throws when the range runs past the end, which also covers the plain
    // indexing below.
    mean += samples.at(start + i);
  }
  mean /= static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A Hann window: it fades both ends out, so that a tone between two bins spreads less into
    // others.
    const double window =
        0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    a[i] = (samples[start + i] - mean) * window;
  }
  Fft(a);
  std::vector<std::pair<double, double>> found;  // magnitude, frequency
  // The first bin above 60 Hz: with 16384 samples at 22050 Hz, 44.6 is cut to 44 and becomes 45,
  // which is 60.6 Hz.
  const std::size_t lowest = static_cast<std::size_t>(60.0 * static_cast<double>(n) / rate_hz) + 1;
  for (std::size_t k = std::max<std::size_t>(lowest, 1); k + 1 < n / 2; ++k) {
    const double m = std::abs(a[k]);
    // Strict on one side only, so two equal neighbouring bins count as one peak.
    if (m > std::abs(a[k - 1]) && m >= std::abs(a[k + 1])) {
      found.emplace_back(m, static_cast<double>(k) * rate_hz / static_cast<double>(n));
    }
  }
  std::sort(found.begin(), found.end(),
            [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<double> frequencies;
  // Gives fewer than peaks when fewer were found, and none for silence.
  for (int i = 0; i < peaks && i < static_cast<int>(found.size()); ++i) {
    frequencies.push_back(found[static_cast<std::size_t>(i)].second);
  }
  return frequencies;
}
