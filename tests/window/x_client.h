#pragma once

// What another X client can do to the window: Xlib's names collide with the machine's, so
// they stay in x_client.cpp.

#include <string>

// The top-level window titled `title` on `display`, closed from the server's side as xkill
// does (its client's connection broken), or destroyed outright. False when there is none.
bool KillXClientOf(const std::string& display, const std::string& title);
bool DestroyXWindow(const std::string& display, const std::string& title);
