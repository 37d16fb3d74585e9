#pragma once

// Keys as the PC's keyboard BIOS puts them in its buffer: the key's scan code in the high
// byte, its character in the low byte (0 for keys without one), for a US keyboard.

#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <optional>

// nullopt for keys the BIOS does not buffer (the shift keys themselves, F11 and F12 here).
std::optional<uint16_t> BiosKey(SDL_Scancode scancode, uint16_t modifiers);
