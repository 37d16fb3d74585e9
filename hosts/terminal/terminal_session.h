#pragma once

// Presents a running machine in a real terminal and gives the terminal back as it was.
//
// The virtual PC starts with a screen that stands for the user's (blank cells in 0x07, the
// cursor where the user's is). While the program leaves that screen alone, the user's own
// screen stays up: the DAC's text colours drive the user's terminal palette, and console
// output is held back, to be written at the real cursor if the program ends without
// drawing (an error report). When the program first draws, the show goes on the alternate
// screen, rendered from the display's frame, what the monitor shows. When the program has
// put the user's screen back (the cells as at the start, but for the character being
// written, and the picture faded to black, so that a blank advert does not count), the main
// screen returns and what the console writes from then on goes to the real terminal at the
// real cursor, in the terminal's indexed colours so that the palette fade reaches it.
//
// Frames go out at the program's waits and key tests, at most at the display's rate, and
// not while the terminal has yet to take the last one: a slow terminal loses frames, the
// show keeps its time.

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/terminal/screen_renderer.h"
#include "hosts/terminal/terminal_io.h"
#include "hosts/terminal/terminal_undo.h"
#include "hosts/terminal/user_palette.h"
#include "pc/screen_cell.h"
#include "vpc/parts/host_hooks.h"

class Machine;

class FrameLog;

struct SessionSetup {
  ColourMode colour_mode = ColourMode::kTrueColour;
  bool sync_output = false;  // the terminal takes DEC mode 2026
  UserPalette palette;
  TerminalSize size;
  FrameLog* frame_log = nullptr;  // hears every frame presented and the key
};

class TerminalSession final : public HostHooks {
 public:
  enum class Screen {
    kUsers,      // the user's screen is up; the program has not drawn yet
    kShow,       // the alternate screen shows the virtual PC
    kGivenBack,  // the user's screen is back; console output goes to the terminal
  };

  // The VGA's 70 Hz refresh in its text modes: no frame is worth sending faster.
  static constexpr uint64_t kFrameIntervalUs = 1'000'000 / 70;
  // Character typed into the virtual keyboard while the real key waits unread in the tty.
  static constexpr uint16_t kPlaceholderKey = 0x3920;  // space bar

  // Takes the machine's screen as it is now for the user's.
  TerminalSession(Machine& machine, TerminalIo& io, SessionSetup setup);

  void BeforeWait(uint16_t delay_ms) override;
  void BeforeKeyTest() override;
  void BeforeConsoleOutput() override;
  void AfterConsoleChar(uint8_t character, uint8_t attribute) override;
  void AfterConsoleLineEnd() override;
  // Presents the last frame and gives the terminal back.
  void ProgramEnded(int exit_code) override;

  // Gives the terminal back: the main screen, the user's palette, a visible cursor of the
  // user's shape, the pen reset. Once; later calls do nothing.
  void Finish();

  Screen State() const { return screen_; }
  uint64_t FramesSent() const { return frames_sent_; }
  uint64_t FramesDropped() const { return frames_dropped_; }

 private:
  void HandleEvents();
  // `window_us`: how long the program is about to wait; a frame held back by the rate cap
  // is sent within it when the cap ends in time.
  void Present(uint64_t window_us, bool last);
  void AppendFrame(std::string& out);
  void EnterShow(std::string& out);
  // The program has put the user's screen back: the main screen returns.
  void LeaveShow();
  void AppendGiveBack(std::string& out);
  // Of the frame last captured.
  bool ScreenIsUsers() const;
  bool PictureIsDark() const;
  void PassThrough(uint8_t character, uint8_t attribute);
  void PassLineEnd();
  std::string& PassBuffer() { return screen_ == Screen::kUsers ? held_text_ : due_; }
  CursorLook WantedCursor() const;
  // Records the changes every taking of the terminal makes.
  void TakeTerminal();
  void CursorChanged();
  void UpdateCrashRestore();

  Machine& machine_;
  TerminalIo& io_;
  SessionSetup setup_;
  ScreenRenderer renderer_;
  DisplayFrame frame_;  // kept between frames, not rebuilt for each
  Screen screen_ = Screen::kUsers;
  // What the session has changed on the terminal's screen, undone on every way out.
  TerminalUndo undo_;
  // The user's screen as the monitor showed it when the session began.
  std::array<ScreenCell, TextScreen::kCells> users_{};
  // The real cursor's look as last sent; the user's own at the start.
  CursorLook cursor_{};
  // Console output while the user's screen is up before the show: written if the program
  // ends without drawing, dropped if it draws.
  std::string held_text_;
  // Bytes that must go out with the next frame, whatever it holds.
  std::string due_;
  std::optional<uint8_t> pass_attribute_;  // the pen the passed-through text is in
  uint64_t next_frame_us_ = 0;
  uint64_t frames_sent_ = 0;
  uint64_t frames_dropped_ = 0;
  bool finished_ = false;
};
