#include "hosts/terminal/terminal_session.h"

#include <algorithm>

#include "codepage/cp437.h"
#include "hosts/terminal/terminal_sequences.h"
#include "vpc/framelog/frame_log.h"
#include "vpc/machine/machine.h"

namespace {

// A frame held back by the rate cap is sent late within a wait only when it can still be
// written before the wait ends.
constexpr uint64_t kLateFrameMarginUs = 2'000;

// Indexed colours, so that the user's palette applies: foreground 7 and background 0, the
// colours of a blank DOS screen, are the terminal's own default colours.
void AppendIndexedPen(uint8_t attribute, std::string& out) {
  const ScreenCell cell{.character = ' ', .attribute = attribute};
  out += "\x1b[0;";
  const int foreground = cell.Foreground();
  if (foreground == 7) {
    out += "39";
  } else {
    seq::AppendNumber(foreground < 8 ? 30 + foreground : 90 + foreground - 8, out);
  }
  out += ';';
  const int background = cell.Background();
  seq::AppendNumber(background == 0 ? 49 : 40 + background, out);
  if (cell.Blink()) {
    out += ";5";
  }
  out += 'm';
}

}  // namespace

TerminalSession::TerminalSession(Machine& machine, TerminalIo& io, SessionSetup setup)
    : machine_(machine), io_(io), setup_(std::move(setup)), renderer_(setup_.colour_mode) {
  machine_.display.Capture(frame_);
  std::copy_n(frame_.cells.begin(), users_.size(), users_.begin());
  renderer_.SetTerminalSize(setup_.size.columns, setup_.size.rows);
  TakeTerminal();
}

void TerminalSession::TakeTerminal() {
  // Whatever pen the show leaves, the user's default comes back last.
  undo_.Record("pen", std::string(seq::kResetPen));
  UpdateCrashRestore();
}

void TerminalSession::CursorChanged() {
  std::string back;
  AppendCursorLook(cursor_, CursorLook{}, back);
  if (back.empty()) {
    undo_.Forget("cursor");
  } else {
    undo_.Record("cursor", std::move(back));
  }
  UpdateCrashRestore();
}

CursorLook TerminalSession::WantedCursor() const {
  const CursorShape shape = frame_.bios_cursor;
  const bool visible = shape.Visible();
  return CursorLook{.visible = visible,
                    .underline = visible && shape.start_line == 6 && shape.end_line == 7};
}

bool TerminalSession::ScreenIsUsers() const {
  return std::equal(users_.begin(), users_.end(), frame_.cells.begin());
}

void TerminalSession::UpdateCrashRestore() {
  if (undo_.Empty()) {
    io_.SetCrashRestore("");
    return;
  }
  // A crash may cut a frame short: its open sequence and held display go first.
  std::string bytes(seq::kCancel);
  if (setup_.sync_output) {
    bytes += seq::kEndSync;
  }
  bytes += undo_.Bytes();
  io_.SetCrashRestore(bytes);
}

void TerminalSession::EnterShow(std::string& out) {
  out += seq::kEnterAltScreen;
  undo_.Record("alt-screen", std::string(seq::kLeaveAltScreen));
  renderer_.Invalidate();
  held_text_.clear();
  pass_attribute_.reset();
  screen_ = Screen::kShow;
  UpdateCrashRestore();
}

void TerminalSession::LeaveShow() {
  // The palette stays as the DAC has it: the user's screen comes back as dark as the
  // picture went, for the fade-in to bring up.
  due_ += seq::kResetPen;
  due_ += seq::kLeaveAltScreen;
  undo_.Forget("alt-screen");
  screen_ = Screen::kGivenBack;
  UpdateCrashRestore();
}

void TerminalSession::AppendGiveBack(std::string& out) {
  undo_.Run([&](std::string_view bytes) { out += bytes; });
  setup_.palette.Forget();
  cursor_ = CursorLook{};
  UpdateCrashRestore();
}

void TerminalSession::PassThrough(uint8_t character, uint8_t attribute) {
  std::string& out = PassBuffer();
  if (pass_attribute_ != attribute) {
    AppendIndexedPen(attribute, out);
    pass_attribute_ = attribute;
  }
  out += cp437::kToUtf8[character].View();
}

void TerminalSession::PassLineEnd() {
  PassBuffer() += seq::kLineEnd;
}

bool TerminalSession::PictureIsDark() const {
  return std::all_of(frame_.text_colours.begin(), frame_.text_colours.end(),
                     [](const DacColour& colour) { return colour == DacColour{}; });
}

void TerminalSession::BeforeConsoleOutput() {
  // The user's screen is back once the monitor shows it again behind a picture faded to
  // black: what follows is written for the user to read, even when its first character
  // scrolls the screen. A blank advert in full colour is still the show's.
  if (screen_ != Screen::kShow) {
    return;
  }
  machine_.display.Capture(frame_);
  if (ScreenIsUsers() && PictureIsDark()) {
    LeaveShow();
  }
}

void TerminalSession::AfterConsoleChar(uint8_t character, uint8_t attribute) {
  if (screen_ != Screen::kShow) {
    PassThrough(character, attribute);
  }
}

void TerminalSession::AfterConsoleLineEnd() {
  if (screen_ != Screen::kShow) {
    PassLineEnd();
  }
}

void TerminalSession::AppendFrame(std::string& out) {
  // Everything the session shows and decides comes from what the monitor shows now.
  machine_.display.Capture(frame_);
  if (screen_ == Screen::kUsers && !ScreenIsUsers()) {
    // The program has drawn and goes on: whatever console output it made was the show's.
    EnterShow(out);
  }
  out += due_;
  due_.clear();
  if (pass_attribute_ && screen_ == Screen::kGivenBack) {
    out += seq::kResetPen;
    pass_attribute_.reset();
  }
  if (screen_ == Screen::kShow) {
    renderer_.Render(frame_, out);
  } else if (setup_.palette.Known()) {
    // The user's own screen shows the display's colours through the terminal's palette.
    const size_t before = out.size();
    setup_.palette.Follow(frame_.text_colours, out);
    if (out.size() != before && !undo_.Holds("palette")) {
      undo_.Record("palette", setup_.palette.RestoreAll());
      UpdateCrashRestore();
    }
  }
  const CursorLook wanted = WantedCursor();
  if (wanted != cursor_) {
    AppendCursorLook(cursor_, wanted, out);
    cursor_ = wanted;
    CursorChanged();
  }
}

void TerminalSession::Present(uint64_t window_us, bool last) {
  Clock& clock = machine_.clock;
  uint64_t now_us = clock.NowUs();
  if (!last) {
    if (now_us < next_frame_us_) {
      if (next_frame_us_ + kLateFrameMarginUs > now_us + window_us) {
        ++frames_dropped_;
        return;
      }
      clock.SleepUntilUs(next_frame_us_);
      now_us = clock.NowUs();
    }
    if (!io_.OutputDrained()) {
      ++frames_dropped_;
      return;
    }
  }
  std::string out;
  if (setup_.sync_output) {
    out += seq::kBeginSync;
  }
  const size_t empty_size = out.size();
  AppendFrame(out);
  if (setup_.frame_log != nullptr) {
    setup_.frame_log->Frame(frame_, now_us, FrameLog::WallNowUs());
  }
  if (out.size() == empty_size) {
    return;
  }
  if (setup_.sync_output) {
    out += seq::kEndSync;
  }
  io_.Write(out);
  ++frames_sent_;
  const uint64_t end_us = clock.NowUs();
  // A terminal that made the write wait gets as long again to show the frame.
  next_frame_us_ = std::max(now_us + kFrameIntervalUs, end_us + (end_us - now_us));
}

void TerminalSession::HandleEvents() {
  TerminalEvents events = io_.TakeEvents();
  const bool give_back = events.terminate != 0 || events.suspend;
  if (give_back) {
    std::string out;
    out += due_;
    due_.clear();
    AppendGiveBack(out);
    if (setup_.sync_output) {
      out += seq::kEndSync;
    }
    io_.Write(out);
    io_.SetRawMode(false);
    if (events.terminate != 0) {
      finished_ = true;
      io_.EndBySignal(events.terminate);
      return;
    }
    io_.StopProcess();
    events.continued = true;
  }
  if (events.continued) {
    // The terminal may have been used meanwhile (by the shell after a stop the session did
    // not see): take it again and redraw. The alternate screen is entered again only if
    // it was left, so that the user's cursor stays saved.
    io_.SetRawMode(true);
    if (give_back) {
      TakeTerminal();
    }
    if (screen_ == Screen::kShow) {
      if (give_back) {
        due_ += seq::kEnterAltScreen;
        undo_.Record("alt-screen", std::string(seq::kLeaveAltScreen));
      }
      renderer_.Invalidate();
    }
    next_frame_us_ = 0;
    UpdateCrashRestore();
  }
  if (events.resized) {
    setup_.size = io_.Size();
    renderer_.SetTerminalSize(setup_.size.columns, setup_.size.rows);
    next_frame_us_ = 0;
  }
}

void TerminalSession::BeforeWait(uint16_t delay_ms) {
  if (finished_) {
    return;
  }
  HandleEvents();
  Present(static_cast<uint64_t>(delay_ms) * 1000, false);
}

void TerminalSession::BeforeKeyTest() {
  if (finished_) {
    return;
  }
  HandleEvents();
  Present(0, false);
  if (!machine_.keyboard.KeyWaiting() && io_.InputPending()) {
    machine_.keyboard.Type(kPlaceholderKey);
    if (setup_.frame_log != nullptr) {
      setup_.frame_log->Key(machine_.clock.NowUs(), FrameLog::WallNowUs());
    }
  }
}

void TerminalSession::ProgramEnded(int /*exit_code*/) {
  if (finished_) {
    return;
  }
  HandleEvents();
  if (screen_ == Screen::kUsers && !held_text_.empty()) {
    // The program ends without having drawn: what it wrote is for the user.
    due_ += held_text_;
    held_text_.clear();
    screen_ = Screen::kGivenBack;
  }
  Present(0, true);
  Finish();
}

void TerminalSession::Finish() {
  if (finished_) {
    return;
  }
  finished_ = true;
  std::string out;
  out += due_;
  due_.clear();
  AppendGiveBack(out);
  io_.Write(out);
  screen_ = screen_ == Screen::kShow ? Screen::kGivenBack : screen_;
  // The terminal is the user's again; a crash from here on has nothing to put back.
  io_.SetCrashRestore("");
}
