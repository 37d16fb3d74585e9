/*
 * Routes Xlib's process-wide error callbacks to two function pointers and picks X details out of
 * SDL's window and event records. WatchXDisplay saves the handlers it replaces, its own handlers
 * pass on to those, and UnwatchXDisplay puts them back. DestroysXWindow relies on the event
 * delivery WatchXDisplay switches on.
 */
#include "hosts/window/x_display.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

// Non-null also marks the watch as on.
void (*g_gone)(const char*) = nullptr;
void (*g_lost)() = nullptr;
XErrorHandler g_previous_errors = nullptr;
XIOErrorHandler g_previous_io_errors = nullptr;

int OnError(Display* display, XErrorEvent* error) {
  if (g_gone != nullptr && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    g_gone("the window was destroyed");
    return 0;
  }
  return g_previous_errors != nullptr ? g_previous_errors(display, error) : 0;
}

int OnConnectionLost(Display* display) {
  if (g_lost != nullptr) {
    g_lost();
  }
  return g_previous_io_errors != nullptr ? g_previous_io_errors(display) : 0;
}

}  // namespace

unsigned long XWindowOf(SDL_Window* window) {
  SDL_SysWMinfo system{};
  // SDL checks this version before filling the structure, so it must be set first.
  SDL_VERSION(&system.version);
  if (SDL_GetWindowWMInfo(window, &system) != SDL_TRUE || system.subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  return system.info.x11.window;
}

void WatchXDisplay(void (*gone)(const char* why), void (*lost)()) {
  g_gone = gone;
  g_lost = lost;
  g_previous_errors = XSetErrorHandler(OnError);
  g_previous_io_errors = XSetIOErrorHandler(OnConnectionLost);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void UnwatchXDisplay() {
  // With no watch made, the saved handlers are null, and restoring them would reset Xlib to its
  // defaults.
  if (g_gone == nullptr) {
    return;
  }
  XSetErrorHandler(g_previous_errors);
  XSetIOErrorHandler(g_previous_io_errors);
  g_gone = nullptr;
  g_lost = nullptr;
}

bool DestroysXWindow(const SDL_Event& event, unsigned long window) {
  // The message is a union: its X11 member holds an event only under that subsystem.
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window == window;
}
