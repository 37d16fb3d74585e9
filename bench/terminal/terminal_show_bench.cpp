// Runs the whole show through the terminal host and reports what it cost: bytes written to
// the terminal in all and per strobe pass, the strobe's length against its nominal three
// seconds, and the process's CPU time against the show's wall time. The key that ends the
// message is scripted: it counts as pressed two seconds after the message starts.
//
//   terminal_show_bench PROGRAM REPORT            the real clock and the terminal it runs in
//   terminal_show_bench PROGRAM --virtual         a virtual clock and a byte counter
//   terminal_show_bench PROGRAM --nominal KEY_MS  the show's nominal length, in seconds, on a
//                                                 virtual clock with the key KEY_MS after the start
//
// PROGRAM is the built bbsad, whose module the show plays. On the real clock the report
// goes to the file REPORT, since the terminal is the show's while it runs.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "hosts/terminal/terminal_session.h"
#include "hosts/terminal/tty.h"
#include "show/program.h"
#include "vpc/machine/machine.h"

#ifdef BBSAD_HAVE_SDL_AUDIO
#include "hosts/audio/sdl_audio_output.h"
#endif

namespace {

constexpr uint64_t kKeyAfterMessageUs = 2'000'000;
constexpr int kStrobePasses = 100;
constexpr double kNominalStrobeSeconds = 3.0;
constexpr uint16_t kStrobeWaitMs = 5;
constexpr uint16_t kMessageFrameWaitMs = 100;

struct Figures {
  uint64_t bytes_total = 0;
  uint64_t bytes_strobe = 0;
  uint64_t strobe_start_us = 0;
  uint64_t strobe_end_us = 0;
  uint64_t show_start_us = 0;
  uint64_t show_end_us = 0;
  uint64_t frames_sent = 0;
  uint64_t frames_dropped = 0;
  double cpu_seconds = 0;
};

// Counts what goes to the terminal and presses the key at its time; everything else is
// the terminal's own (or nothing, on the virtual clock).
class MeasuredIo final : public TerminalIo {
 public:
  MeasuredIo(TerminalIo* real, Clock& clock, Figures& figures)
      : real_(real), clock_(clock), figures_(figures) {}

  void Write(std::string_view bytes) override {
    figures_.bytes_total += bytes.size();
    if (in_strobe) {
      figures_.bytes_strobe += bytes.size();
    }
    if (real_ != nullptr) {
      real_->Write(bytes);
    }
  }
  bool OutputDrained() override { return real_ == nullptr || real_->OutputDrained(); }
  bool InputPending() override { return key_at_us != 0 && clock_.NowUs() >= key_at_us; }
  TerminalSize Size() override { return real_ != nullptr ? real_->Size() : TerminalSize{}; }
  TerminalEvents TakeEvents() override {
    return real_ != nullptr ? real_->TakeEvents() : TerminalEvents{};
  }
  void SetRawMode(bool raw) override {
    if (real_ != nullptr) {
      real_->SetRawMode(raw);
    }
  }
  void StopProcess() override {
    if (real_ != nullptr) {
      real_->StopProcess();
    }
  }
  void EndBySignal(int signal) override {
    if (real_ != nullptr) {
      real_->EndBySignal(signal);
    }
  }
  void SetCrashRestore(std::string_view bytes) override {
    if (real_ != nullptr) {
      real_->SetCrashRestore(bytes);
    }
  }

  bool in_strobe = false;
  uint64_t key_at_us = 0;

 private:
  TerminalIo* real_;
  Clock& clock_;
  Figures& figures_;
};

// Marks the strobe: from the first frame of the show to the message's first key test.
class PhaseHooks final : public HostHooks {
 public:
  PhaseHooks(TerminalSession& session, MeasuredIo& io, Clock& clock, Figures& figures)
      : session_(session), io_(io), clock_(clock), figures_(figures) {}

  void BeforeWait(uint16_t delay_ms) override {
    // The fades wait 20 ms a step; the strobe's waits are the first of 5 ms.
    if (figures_.strobe_start_us == 0 && delay_ms == kStrobeWaitMs) {
      figures_.strobe_start_us = clock_.NowUs();
      io_.in_strobe = true;
    }
    // The message's first frame ends the strobe.
    if (figures_.strobe_end_us == 0 && delay_ms == kMessageFrameWaitMs) {
      figures_.strobe_end_us = clock_.NowUs();
      io_.in_strobe = false;
      if (io_.key_at_us == 0) {
        io_.key_at_us = clock_.NowUs() + kKeyAfterMessageUs;
      }
    }
    session_.BeforeWait(delay_ms);
  }
  void BeforeKeyTest() override { session_.BeforeKeyTest(); }
  void AfterConsoleChar(uint8_t character, uint8_t attribute) override {
    session_.AfterConsoleChar(character, attribute);
  }
  void AfterConsoleLineEnd() override { session_.AfterConsoleLineEnd(); }
  void ProgramEnded(int exit_code) override { session_.ProgramEnded(exit_code); }

 private:
  TerminalSession& session_;
  MeasuredIo& io_;
  Clock& clock_;
  Figures& figures_;
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int RunShow(const char* program,
            Clock& clock,
            TerminalIo* real,
            SessionSetup setup,
            Figures& figures,
            uint64_t key_from_start_us = 0) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("bbsad-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  MachineConfig config;
  config.current_directory = directory;
  config.program_path = program;
#ifdef BBSAD_HAVE_SDL_AUDIO
  SdlAudioOutput audio;
#endif
  Machine machine(clock, config);
#ifdef BBSAD_HAVE_SDL_AUDIO
  if (real != nullptr) {
    machine.player.SetAudioOutput(&audio);
  }
#endif
  MeasuredIo io(real, clock, figures);
  if (key_from_start_us != 0) {
    io.key_at_us = clock.NowUs() + key_from_start_us;
  }
  TerminalSession session(machine, io, std::move(setup));
  PhaseHooks hooks(session, io, clock, figures);
  const ScopedHostHooks presenting(machine.host_hooks, hooks);
  const double cpu_before = CpuSeconds();
  figures.show_start_us = clock.NowUs();
  const int exit_code = machine.Run(&ProgramMain);
  figures.show_end_us = clock.NowUs();
  figures.cpu_seconds = CpuSeconds() - cpu_before;
  figures.frames_sent = session.FramesSent();
  figures.frames_dropped = session.FramesDropped();
  std::filesystem::remove_all(directory);
  return exit_code;
}

std::string Report(const Figures& f, bool real_clock) {
  const double strobe_s = static_cast<double>(f.strobe_end_us - f.strobe_start_us) / 1e6;
  const double show_s = static_cast<double>(f.show_end_us - f.show_start_us) / 1e6;
  char text[1024];
  std::snprintf(text, sizeof text,
                "bytes written            %llu\n"
                "bytes per strobe pass    %.0f\n"
                "frames sent / dropped    %llu / %llu\n"
                "strobe                   %.3f s (nominal %.1f s, ratio %.3f)\n"
                "show                     %.3f s\n",
                static_cast<unsigned long long>(f.bytes_total),
                static_cast<double>(f.bytes_strobe) / kStrobePasses,
                static_cast<unsigned long long>(f.frames_sent),
                static_cast<unsigned long long>(f.frames_dropped), strobe_s, kNominalStrobeSeconds,
                strobe_s / kNominalStrobeSeconds, show_s);
  std::string report = text;
  if (real_clock) {
    std::snprintf(text, sizeof text,
                  "cpu                      %.3f s (%.1f%% of the show's time)\n", f.cpu_seconds,
                  show_s > 0 ? 100.0 * f.cpu_seconds / show_s : 0.0);
    report += text;
  }
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[2]) == "--nominal") {
    VirtualClock clock;
    Figures figures;
    RunShow(argv[1], clock, nullptr, SessionSetup{}, figures,
            std::strtoull(argv[3], nullptr, 10) * 1000);
    std::printf("%.3f\n", static_cast<double>(figures.show_end_us - figures.show_start_us) / 1e6);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: terminal_show_bench PROGRAM REPORT | PROGRAM --virtual | "
                 "PROGRAM --nominal KEY_MS\n");
    return 2;
  }
  const char* program = argv[1];
  if (std::string_view(argv[2]) == "--virtual") {
    for (const ColourMode mode : {ColourMode::kTrueColour, ColourMode::kIndexed256}) {
      VirtualClock clock;
      Figures figures;
      SessionSetup setup;
      setup.colour_mode = mode;
      RunShow(program, clock, nullptr, std::move(setup), figures);
      std::printf("virtual clock, 80x25, %s\n%s\n",
                  mode == ColourMode::kTrueColour ? "truecolor" : "256 colours",
                  Report(figures, false).c_str());
    }
    return 0;
  }
  if (::isatty(STDOUT_FILENO) == 0) {
    std::fprintf(stderr, "terminal_show_bench: run it in a terminal\n");
    return 2;
  }
  Tty tty(STDOUT_FILENO, STDIN_FILENO);
  if (!tty.Begin()) {
    return 2;
  }
  const TerminalReplies replies = tty.Query(std::chrono::milliseconds(250));
  SessionSetup setup;
  const char* colorterm = std::getenv("COLORTERM");
  const char* term = std::getenv("TERM");
  setup.colour_mode =
      DetectColourMode(colorterm != nullptr ? colorterm : "", term != nullptr ? term : "");
  setup.sync_output = replies.SyncOutput();
  setup.palette = UserPalette(replies);
  setup.size = tty.Size();
  RealClock clock;
  Figures figures;
  RunShow(program, clock, &tty, std::move(setup), figures);
  tty.End();
  std::ofstream(argv[2]) << Report(figures, true);
  return 0;
}
