#pragma once

// The X display under SDL's window, when SDL draws on X: Xlib's names collide with the
// machine's, so they stay in x_display.cpp. A connection that breaks would end the process
// from inside Xlib and a window destroyed by another client would stop it with an error;
// both are turned into calls the host answers.

#include <SDL2/SDL.h>

// The window's X id, or 0 when SDL does not draw on X.
unsigned long XWindowOf(SDL_Window* window);

// From now on an X error about a window or drawable calls `gone` (one line of why), and a
// broken connection calls `lost`; neither may return. Also makes SDL
// deliver the window system's own events.
void WatchXDisplay(void (*gone)(const char* why), void (*lost)());
void UnwatchXDisplay();

// Whether `event` tells that the X window `window` was destroyed.
bool DestroysXWindow(const SDL_Event& event, unsigned long window);
