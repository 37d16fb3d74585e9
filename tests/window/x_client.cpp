/*
 * Acts on another program's window from outside, as a second X client with a connection of its
 * own. Both public functions find the window by its exact title through WithWindow and differ only
 * in the request they send.
 */
#include "tests/window/x_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace {

// Looks only at direct children of the root window and acts on the first match. False means no
// connection or no such window.
bool WithWindow(const std::string& display_name,
                const std::string& title,
                const std::function<void(Display*, Window)>& action) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) {
    return false;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  bool found = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
        found = title == name;
        XFree(name);
      }
      if (found) {
        action(display, children[i]);
        // Requests are buffered, so wait until the server has handled this one.
        XSync(display, False);
      }
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

}  // namespace

bool KillXClientOf(const std::string& display, const std::string& title) {
  return WithWindow(display, title, [](Display* d, Window w) { XKillClient(d, w); });
}

bool DestroyXWindow(const std::string& display, const std::string& title) {
  return WithWindow(display, title, [](Display* d, Window w) { XDestroyWindow(d, w); });
}
