#pragma once

// Presents a running machine in an SDL2 window as a VGA monitor shows it: the 720x400
// picture stretched to 4:3 (its pixels 20:27), by whole numbers of lines where the window
// has room, nearest neighbour, with black bars where the window's shape differs.
// Resizable; Alt-Enter and F11 switch full screen. Keys go into the machine's keyboard as
// the BIOS would buffer them. Frames go out at the program's waits and key tests, at most
// at the display's 70 Hz.

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

#include "hosts/vga/png_file.h"
#include "hosts/vga/vga_picture.h"
#include "vpc/parts/host_hooks.h"

class Machine;

class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest 4:3 rectangle for the picture in a window of this size: its height a whole
// multiple of 400 lines when at least 400 fit, centred.
SDL_Rect PictureRect(int window_width, int window_height);

// The window's size at opening on a display with this usable area: the picture at twice its
// lines (1066x800) where that fits, else once, else the largest 4:3 that fits.
SDL_Point OpeningSize(int usable_width, int usable_height);

class FrameLog;

class WindowHost final : public HostHooks {
 public:
  static constexpr int kDefaultScale = 2;

  // Opens the window; throws WindowError, also when SDL finds no display and falls back to
  // drawing unseen without SDL_VIDEODRIVER asking for that.
  // `size` is the window's at opening; none: OpeningSize for the display it opens on.
  WindowHost(Machine& machine, const VgaFonts& fonts, std::optional<SDL_Point> size = {});
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void BeforeWait(uint16_t delay_ms) override;
  void BeforeKeyTest() override;
  void ProgramEnded(int exit_code) override;

  // After the show: DOS's prompt under the closing line, shown until a key or the close
  // button. Returns false when it was closed instead; an ending signal ends the process.
  bool ShowPromptUntilKey();

  // An ending signal, the close button during the show, or a display that has gone: what
  // the host does then.
  // The default ends the process by that signal, as the terminal host does; tests put
  // something else here.
  std::function<void(int signal)> on_terminate;
  // Runs when the X display is gone (the connection broken, the window destroyed), just
  // before the process ends; the default does nothing.
  std::function<void()> on_display_lost;
  // Runs before every look at the event queue, with the clock's time.
  std::function<void(uint64_t now_us)> before_events;

  // What the window shows now, as 8-bit RGB.
  RgbPicture ReadPixels();
  uint64_t FramesShown() const { return frames_shown_; }
  // Picture rows sent to the display so far: a blink sends only the rows it changes.
  uint64_t RowsSent() const { return rows_sent_; }
  // Hears every picture the window shows and the key.
  void SetFrameLog(FrameLog* log) { frame_log_ = log; }
  // The 70 Hz refresh, counted from the window's opening, that the last frame drew.
  uint64_t LastRefresh() const { return last_refresh_; }

  // Where an ending signal is noted; the host looks at it with its events.
  static void NoteSignal(int signal);
  // The display cannot show the window any more (`why`, one line): the show ends as by
  // SIGHUP at the next look at the events.
  void NoteDisplayGone(const char* why);
  // The X display is gone: runs on_display_lost.
  void DisplayLost();

 private:
  // Returns the signal that asks the show to end (SIGTERM for the close button during the
  // show, SIGHUP for a display that has gone), or 0.
  int HandleEvents();
  SDL_Point OpeningSize() const;
  void Present(bool force);
  void Draw(bool force);
  // Puts rows [first, last) of the picture into the window's surface, scaled, and shows
  // them; `whole` clears the borders and shows the whole window.
  void Show(int first, int last, bool whole);
  void ToggleFullScreen();

  Machine& machine_;
  const VgaFonts& fonts_;
  SDL_Window* window_ = nullptr;
  // The picture in the window surface's own pixel format, before it is scaled into it.
  SDL_Surface* picture_ = nullptr;
  SDL_Surface* shown_surface_ = nullptr;  // the window surface the picture last went to
  int shown_width_ = 0;
  int shown_height_ = 0;
  DisplayFrame frame_;
  DisplayFrame shown_frame_;  // what the window shows, with its blink phase
  uint64_t shown_phase_ = ~uint64_t{0};
  VgaImage image_;
  VgaImage shown_image_;  // the picture the window shows, to find the rows that change
  uint64_t start_us_ = 0;
  uint64_t next_frame_us_ = 0;
  uint64_t frames_shown_ = 0;
  uint64_t rows_sent_ = 0;
  FrameLog* frame_log_ = nullptr;
  bool key_typed_ = false;  // a key went into the buffer, not yet logged
  uint64_t last_refresh_ = 0;
  unsigned long x_window_ = 0;  // the window's X id, when SDL draws on X
  const char* display_gone_ = nullptr;
  bool closed_ = false;       // the close button
  bool key_pressed_ = false;  // after the show: a key ends the prompt
  bool ended_ = false;
  static std::atomic<int> pending_signal_;
};
