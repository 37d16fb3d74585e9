#include "hosts/window/window_host.h"

#include "vpc/framelog/frame_log.h"

#include <pthread.h>
#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hosts/vga/dos_prompt.h"
#include "hosts/window/bios_keys.h"
#include "hosts/window/x_display.h"
#include "vpc/framelog/frame_log.h"
#include "vpc/machine/machine.h"

std::atomic<int> WindowHost::pending_signal_{0};

namespace {

constexpr uint64_t kFrameIntervalUs = 1'000'000 / vga_timing::kRefreshHz;
// The longest the prompt sleeps between looks at the signal flag, which wakes nothing.
constexpr uint64_t kPromptLongestSleepMs = 100;

// Whether the picture changes with the blink and cursor phases alone: a lit cursor on the
// screen, or a blinking cell.
bool PictureMoves(const DisplayFrame& frame) {
  const DisplayCursor& cursor = frame.cursor;
  if (cursor.visible && cursor.column >= 1 && cursor.column <= frame.columns && cursor.row >= 1 &&
      cursor.row <= frame.rows) {
    return true;
  }
  if (!frame.blink_enabled) {
    return false;
  }
  for (int i = 0; i < frame.columns * frame.rows; ++i) {
    if ((frame.cells[static_cast<size_t>(i)].attribute & 0x80) != 0) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void Fail(const char* what) {
  throw WindowError(std::string(what) + ": " + SDL_GetError());
}

// Why the show ends, in one line, before it ends.
void Say(const std::string& why) {
  std::fprintf(stderr, "bbsad-window: %s\n", why.c_str());
  std::fflush(stderr);
}

// Ends the process by `signal` after one line: `why`, or the signal's name.
[[noreturn]] void EndBySignal(int signal, const char* why) {
  const char* name = sigabbrev_np(signal);
  Say(why != nullptr ? std::string(why)
                     : "ended by " + (name != nullptr ? "SIG" + std::string(name)
                                                      : "signal " + std::to_string(signal)));
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);  // a signal that does not end the process by default
}

// The host the X display's troubles go to, while it watches one.
WindowHost* g_x_host = nullptr;

// Called from inside Xlib, where SDL would go on drawing into a window that is not there:
// the show ends here and now.
void OnXWindowGone(const char* why) {
  if (g_x_host != nullptr) {
    g_x_host->DisplayLost();
  }
  EndBySignal(SIGHUP, why);
}

// A display connection that breaks ends the show as a terminal that has gone ends bbsad's.
void OnXConnectionLost() {
  if (g_x_host != nullptr) {
    g_x_host->DisplayLost();
  }
  EndBySignal(SIGHUP, "the connection to the display was lost");
}

}  // namespace

SDL_Rect PictureRect(int window_width, int window_height) {
  int height = window_height;
  if (window_height >= VgaImage::kHeight) {
    height = window_height / VgaImage::kHeight * VgaImage::kHeight;
  }
  int width = height * 4 / 3;
  if (width > window_width) {
    // Too narrow for whole multiples: the widest 4:3 picture that fits.
    width = window_width;
    height = width * 3 / 4;
  }
  return SDL_Rect{(window_width - width) / 2, (window_height - height) / 2, width, height};
}

SDL_Point OpeningSize(int usable_width, int usable_height) {
  for (int scale = WindowHost::kDefaultScale; scale >= 1; --scale) {
    const int height = VgaImage::kHeight * scale;
    if (height <= usable_height && height * 4 / 3 <= usable_width) {
      return SDL_Point{height * 4 / 3, height};
    }
  }
  // Smaller than one picture line a line: the largest 4:3 window that fits.
  const SDL_Rect rect = PictureRect(usable_width, usable_height);
  return SDL_Point{std::max(rect.w, 4), std::max(rect.h, 3)};
}

SDL_Point WindowHost::OpeningSize() const {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
    const int height = VgaImage::kHeight * kDefaultScale;
    return SDL_Point{height * 4 / 3, height};
  }
  // The window's frame takes a little of the usable area too.
  constexpr int kFrameAllowance = 40;
  return ::OpeningSize(usable.w, std::max(usable.h - kFrameAllowance, 1));
}

void WindowHost::NoteSignal(int signal) {
  pending_signal_.store(signal, std::memory_order_relaxed);
}

WindowHost::WindowHost(Machine& machine, const VgaFonts& fonts, std::optional<SDL_Point> size)
    : on_terminate([this](int signal) { EndBySignal(signal, display_gone_); }),
      machine_(machine),
      fonts_(fonts) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface is the display's own (shared memory on X), never a texture of a
  // renderer: a renderer would remake the window for OpenGL, and a software one on a
  // machine without a GPU costs a core's tenth to show a blinking cursor.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Fail("cannot start SDL's video");
  }
  // With no display SDL draws into memory: the show would wait unseen for a key.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (driver != nullptr && (asked == nullptr || *asked == '\0') &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    std::string named;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') {
        named += (named.empty() ? "" : ", ") + std::string(variable) + "=" + value;
      }
    }
    throw WindowError(named.empty()
                          ? "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)"
                          : "no display to open a window on (" + named + " does not answer)");
  }
  const SDL_Point opening = size.value_or(OpeningSize());
  window_ = SDL_CreateWindow("bbsad", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, opening.x,
                             opening.y, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    Fail("cannot open a window");
  }
  x_window_ = XWindowOf(window_);
  if (x_window_ != 0) {
    g_x_host = this;
    WatchXDisplay(OnXWindowGone, OnXConnectionLost);
  }
  start_us_ = machine_.clock.NowUs();
  Present(true);
}

void WindowHost::NoteDisplayGone(const char* why) {
  if (display_gone_ == nullptr) {
    display_gone_ = why;
  }
}

void WindowHost::DisplayLost() {
  // Nothing more can be drawn or asked of the display: only what the show made goes.
  if (on_display_lost) {
    on_display_lost();
  }
}

WindowHost::~WindowHost() {
  if (g_x_host == this) {
    g_x_host = nullptr;
    UnwatchXDisplay();
  }
  if (picture_ != nullptr) {
    SDL_FreeSurface(picture_);
  }
  if (window_ != nullptr) {
    SDL_DestroyWindow(window_);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void WindowHost::ToggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

int WindowHost::HandleEvents() {
  if (before_events) {
    before_events(machine_.clock.NowUs());
  }
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_SYSWMEVENT:
        if (DestroysXWindow(event, x_window_)) {
          NoteDisplayGone("the window was destroyed");
        }
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_EXPOSED) {
          next_frame_us_ = 0;
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        if (key.scancode == SDL_SCANCODE_F11 ||
            (key.scancode == SDL_SCANCODE_RETURN && (key.mod & KMOD_ALT) != 0)) {
          if (event.key.repeat == 0) {
            ToggleFullScreen();
          }
          break;
        }
        if ((key.mod & KMOD_CTRL) != 0 &&
            (key.scancode == SDL_SCANCODE_PAUSE || key.scancode == SDL_SCANCODE_SCROLLLOCK)) {
          machine_.keyboard.TypeCtrlBreak();
          break;
        }
        if (const std::optional<uint16_t> code = BiosKey(key.scancode, key.mod)) {
          if (ended_) {
            key_pressed_ = true;
          } else {
            key_typed_ = machine_.keyboard.Type(*code) || key_typed_;
          }
        }
        break;
      }
      default:
        break;
    }
  }
  if (display_gone_ != nullptr) {
    return SIGHUP;
  }
  const int signal = pending_signal_.exchange(0, std::memory_order_relaxed);
  if (signal == 0 && closed_ && !ended_) {
    return SIGTERM;  // the close button during the show
  }
  return signal;
}

void WindowHost::Draw(bool force) {
  machine_.display.Capture(frame_);
  const uint64_t refresh =
      (machine_.clock.NowUs() - start_us_) * vga_timing::kRefreshHz / 1'000'000;
  // The picture only changes with the frame or a blink phase; the window keeps what it
  // shows until it is exposed or resized.
  const uint64_t phase = PictureMoves(frame_) ? refresh / vga_timing::kCursorFrames : 0;
  if (!force && frame_ == shown_frame_ && phase == shown_phase_) {
    return;
  }
  last_refresh_ = refresh;
  shown_frame_ = frame_;
  shown_phase_ = phase;
  DrawVgaPicture(frame_, fonts_, last_refresh_, image_);
  // Only the rows that changed go to the display: at the prompt that is the cursor's
  // line, where a whole window a blink would keep the display's server busy for nothing.
  // A picture of 8-dot cells is 640 dots a row, shown as wide as one of 9-dot cells.
  const int row_bytes = image_.width * 3;
  int first = 0;
  int last = VgaImage::kHeight;
  force = force || shown_image_.width != image_.width;
  shown_image_.width = image_.width;
  if (!force) {
    while (first < last &&
           std::memcmp(&image_.rgb[static_cast<size_t>(first * row_bytes)],
                       &shown_image_.rgb[static_cast<size_t>(first * row_bytes)], row_bytes) == 0) {
      ++first;
    }
    while (last > first &&
           std::memcmp(&image_.rgb[static_cast<size_t>((last - 1) * row_bytes)],
                       &shown_image_.rgb[static_cast<size_t>((last - 1) * row_bytes)],
                       row_bytes) == 0) {
      --last;
    }
  }
  std::copy(image_.rgb.begin() + first * row_bytes, image_.rgb.begin() + last * row_bytes,
            shown_image_.rgb.begin() + first * row_bytes);
  if (first < last || force) {
    Show(first, last, force);
  }
  ++frames_shown_;
  if (frame_log_ != nullptr) {
    frame_log_->Frame(frame_, machine_.clock.NowUs(), FrameLog::WallNowUs());
  }
}

void WindowHost::Show(int first, int last, bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    Fail("cannot draw in the window");
  }
  const SDL_Rect rect = PictureRect(surface->w, surface->h);
  // Rows map onto whole window lines only when the picture is a whole multiple high; the
  // whole picture goes otherwise, and whenever the window is another.
  if (surface != shown_surface_ || surface->w != shown_width_ || surface->h != shown_height_ ||
      rect.h % VgaImage::kHeight != 0) {
    whole = true;
  }
  if (whole) {
    first = 0;
    last = VgaImage::kHeight;
  }
  if (picture_ == nullptr || picture_->format->format != surface->format->format) {
    if (picture_ != nullptr) {
      SDL_FreeSurface(picture_);
    }
    picture_ =
        SDL_CreateRGBSurfaceWithFormat(0, VgaImage::kWidth, VgaImage::kHeight,
                                       surface->format->BitsPerPixel, surface->format->format);
    if (picture_ == nullptr) {
      Fail("cannot make the picture's surface");
    }
  }
  const int row_bytes = image_.width * 3;
  if (SDL_ConvertPixels(image_.width, last - first, SDL_PIXELFORMAT_RGB24,
                        &image_.rgb[static_cast<size_t>(first * row_bytes)], row_bytes,
                        picture_->format->format,
                        static_cast<uint8_t*>(picture_->pixels) + first * picture_->pitch,
                        picture_->pitch) != 0) {
    Fail("cannot convert the picture");
  }
  const int scale = rect.h / VgaImage::kHeight;
  SDL_Rect from{0, first, image_.width, last - first};
  SDL_Rect to{rect.x, rect.y + first * scale, rect.w, (last - first) * scale};
  if (whole) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    to = rect;
  }
  if (SDL_BlitScaled(picture_, &from, surface, &to) != 0) {
    Fail("cannot draw in the window");
  }
  const int shown =
      whole ? SDL_UpdateWindowSurface(window_) : SDL_UpdateWindowSurfaceRects(window_, &to, 1);
  if (shown != 0) {
    Fail("cannot show the picture");
  }
  rows_sent_ += static_cast<uint64_t>(last - first);
  shown_surface_ = surface;
  shown_width_ = surface->w;
  shown_height_ = surface->h;
}

void WindowHost::Present(bool force) {
  const uint64_t now_us = machine_.clock.NowUs();
  if (!force && now_us < next_frame_us_) {
    return;
  }
  Draw(force || next_frame_us_ == 0);
  next_frame_us_ = now_us + kFrameIntervalUs;
}

void WindowHost::BeforeWait(uint16_t /*delay_ms*/) {
  if (const int signal = HandleEvents(); signal != 0) {
    on_terminate(signal);
  }
  Present(false);
}

void WindowHost::BeforeKeyTest() {
  BeforeWait(0);
  // The log has the key at the key test that finds it.
  if (key_typed_ && frame_log_ != nullptr) {
    key_typed_ = false;
    frame_log_->Key(machine_.clock.NowUs(), FrameLog::WallNowUs());
  }
}

void WindowHost::ProgramEnded(int /*exit_code*/) {
  ended_ = true;
  dos_prompt::WritePromptAfterProgram(machine_.bios);
  Present(true);
}

bool WindowHost::ShowPromptUntilKey() {
  ended_ = true;
  key_pressed_ = false;
  for (;;) {
    if (const int signal = HandleEvents(); signal != 0) {
      on_terminate(signal);  // ends the process, as during the show
      return false;
    }
    if (closed_) {
      return false;
    }
    if (key_pressed_) {
      return true;
    }
    Present(false);
    // Asleep until an event or the next cursor phase: the picture changes at no other time.
    const uint64_t now_us = machine_.clock.NowUs();
    const uint64_t phase_us = vga_timing::kCursorFrames * 1'000'000 / vga_timing::kRefreshHz;
    const uint64_t next_phase_us = start_us_ + ((now_us - start_us_) / phase_us + 1) * phase_us;
    const uint64_t sleep_ms =
        std::min<uint64_t>((next_phase_us - now_us + 999) / 1000, kPromptLongestSleepMs);
    if (SDL_WaitEventTimeout(nullptr, static_cast<int>(sleep_ms)) == 0) {
      Draw(false);  // woken by the phase, not by an event: the rows it changes, now
    }
  }
}

RgbPicture WindowHost::ReadPixels() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    Fail("cannot read the window's picture");
  }
  RgbPicture picture{.width = surface->w, .height = surface->h, .rgb = {}};
  picture.rgb.resize(static_cast<size_t>(surface->w * surface->h * 3));
  if (SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                        surface->pitch, SDL_PIXELFORMAT_RGB24, picture.rgb.data(),
                        surface->w * 3) != 0) {
    Fail("cannot read the window's picture");
  }
  return picture;
}
