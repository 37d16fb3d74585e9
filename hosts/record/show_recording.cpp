#include "hosts/record/show_recording.h"

#include <algorithm>
#include <cstring>

#include "codepage/cp437.h"
#include "hosts/terminal/terminal_session.h"
#include "hosts/vga/dos_prompt.h"
#include "show/program.h"
#include "vpc/framelog/frame_log.h"
#include "vpc/kit/audio_output.h"
#include "vpc/kit/player_kit.h"
#include "vpc/machine/machine.h"

namespace {

constexpr uint16_t kSpaceKey = 0x3920;  // what the recorded user presses

// The terminal a cast is played in: it takes every frame at once and never types.
class CastIo final : public TerminalIo {
 public:
  CastIo(Clock& clock, std::vector<CastEvent>& events) : clock_(clock), events_(events) {}
  void Write(std::string_view bytes) override {
    events_.push_back(CastEvent{.time_us = clock_.NowUs(), .bytes = std::string(bytes)});
  }
  bool OutputDrained() override { return true; }
  bool InputPending() override { return false; }
  TerminalSize Size() override { return TerminalSize{}; }
  TerminalEvents TakeEvents() override { return TerminalEvents{}; }
  void SetRawMode(bool) override {}
  void StopProcess() override {}
  void EndBySignal(int) override {}
  void SetCrashRestore(std::string_view) override {}

 private:
  Clock& clock_;
  std::vector<CastEvent>& events_;
};

// A sound output that takes everything and plays nothing, so that the Sound Blaster counts
// as present and the capture hears it.
class SilentOutput final : public AudioOutput {
 public:
  bool Open(uint32_t) override { return true; }
  void Write(const uint8_t*, std::size_t) override {}
  void Close() override {}
};

// The recorder's side of the machine: frames at the moments time may move, the key at its
// time, and everything passed on to the terminal host making the cast.
class RecordingHooks final : public HostHooks {
 public:
  RecordingHooks(Machine& machine,
                 TerminalSession& session,
                 const RecordOptions& options,
                 ShowRecording& recording)
      : machine_(machine), session_(session), options_(options), recording_(recording) {}

  void BeforeWait(uint16_t delay_ms) override {
    Observe();
    session_.BeforeWait(delay_ms);
  }
  void BeforeKeyTest() override {
    if (!message_started_) {
      message_started_ = true;
      if (!options_.key_at_us) {
        key_at_us_ = machine_.clock.NowUs() + kDefaultKeyDelayUs;
      }
    }
    Observe();
    if (key_typed_ && recording_.key_found_us == 0) {
      recording_.key_found_us = machine_.clock.NowUs();
    }
    session_.BeforeKeyTest();
  }
  void BeforeConsoleOutput() override {
    NoteMusic();
    session_.BeforeConsoleOutput();
  }
  void AfterConsoleChar(uint8_t character, uint8_t attribute) override {
    session_.AfterConsoleChar(character, attribute);
  }
  void AfterConsoleLineEnd() override { session_.AfterConsoleLineEnd(); }
  void AfterPortWrite(uint16_t port, uint8_t value) override {
    NoteMusic();
    session_.AfterPortWrite(port, value);
  }
  void ProgramEnded(int exit_code) override {
    // The picture the program ends on is the video's last refresh: the last fade step
    // would otherwise never be seen.
    const uint64_t now_us = machine_.clock.NowUs();
    recording_.end_us = now_us;
    recording_.length_us = now_us + 1'000'000 / 70 + 1;
    recording_.frames.Observe(machine_.display, now_us);
    recording_.frames.Finish(recording_.length_us);
    session_.ProgramEnded(exit_code);
  }

 private:
  void NoteMusic() {
    const bool playing = machine_.player.Playing();
    if (!music_seen_ && playing) {
      music_seen_ = true;
      recording_.music_start_us = machine_.clock.NowUs();
    } else if (music_seen_ && !playing && recording_.music_stop_us == 0) {
      recording_.music_stop_us = machine_.clock.NowUs();
    }
  }
  void Observe() {
    const uint64_t now_us = machine_.clock.NowUs();
    NoteMusic();
    recording_.frames.Observe(machine_.display, now_us);
    if (!key_typed_ && key_at_us_ && now_us >= *key_at_us_) {
      key_typed_ = true;
      recording_.key_us = now_us;
      machine_.keyboard.Type(kSpaceKey);
    }
    if (options_.on_progress) {
      options_.on_progress(now_us);
    }
  }

  Machine& machine_;
  TerminalSession& session_;
  const RecordOptions& options_;
  ShowRecording& recording_;
  std::optional<uint64_t> key_at_us_ = options_.key_at_us;
  bool message_started_ = false;
  bool key_typed_ = false;
  bool music_seen_ = false;
};

// The user's screen as the terminal shows it before the show: the prompt's lines on the
// player's fresh screen.
std::string PromptBytes() {
  std::string bytes;
  for (const std::string& line : dos_prompt::Lines()) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace

ShowRecording RecordShow(const RecordOptions& options) {
  ShowRecording recording;
  SoundCapture music;
  recording.cast.push_back(CastEvent{.time_us = 0, .bytes = PromptBytes()});
  {
    VirtualClock clock;
    MachineConfig config = DosPromptConfig();
    config.environment = options.environment;
    config.current_directory = options.work_directory;
    config.program_path = options.program_path;
    SilentOutput output;  // outlives the machine, whose kit may hold it open
    Machine machine(clock, config);
    machine.player.SetAudioOutput(&output);
    machine.player.SetCapture(&music);
    CastIo io(clock, recording.cast);
    SessionSetup setup;
    setup.colour_mode = ColourMode::kTrueColour;
    TerminalSession session(machine, io, std::move(setup));
    RecordingHooks hooks(machine, session, options, recording);
    {
      const ScopedHostHooks recording_hooks(machine.host_hooks, hooks);
      recording.exit_code = machine.Run(&ProgramMain);
    }
    session.Finish();
    recording.length_us = std::max(recording.length_us, clock.NowUs());
    recording.music_device = machine.player.Device();
    // A module file the working folder took only part of (full, or under a file-size
    // limit) leaves the show silent: that is no recording of the show's sound.
    if (const int error = machine.files.ShortWriteErrno(); error != 0) {
      throw RecordError("cannot keep the show's sound in " + options.work_directory.string() +
                        " (" + std::strerror(error) + ")");
    }
    const DisplayFrame shown = machine.display.Frame();
    for (int row = 1; row <= shown.rows; ++row) {
      std::string text;
      for (int column = 1; column <= shown.columns; ++column) {
        text += cp437::kToUtf8[shown.Cell(column, row).character].View();
      }
      recording.final_rows.push_back(std::move(text));
    }
  }
  recording.music_rate_hz = music.rate_hz;
  recording.music = std::move(music.samples);
  return recording;
}

void LogRecording(const ShowRecording& recording, FrameLog& log) {
  constexpr uint64_t kRefreshHz = 70;
  for (uint64_t k = 0; k < recording.frames.Frames(); ++k) {
    const uint64_t time_us = k * 1'000'000 / kRefreshHz;
    log.Frame(recording.frames.Frame(k), time_us, time_us);
  }
  log.Key(recording.key_found_us, recording.key_found_us);
  log.SoundCapture(recording.music.data(), recording.music.size());
}
