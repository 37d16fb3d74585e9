/*
 * Turns an SDL key and its modifiers into the 16-bit word a PC BIOS would buffer, by searching two
 * constant tables. BiosKey looks among the character keys first, where Alt, Ctrl, Shift and Caps
 * Lock shape the result, and then among the control keys, whose words are fixed. It keeps no
 * state, so equal arguments give equal results, and a key in neither table gives nullopt.
 */
#include "hosts/window/bios_keys.h"

#include <array>

namespace {

// Only the plain and shifted characters are stored; BiosKey derives the Ctrl and Alt words. It
// knows a letter by a `normal` from 'a' to 'z', so letters must be entered in lower case there.
struct KeyCodes {
  SDL_Scancode scancode;
  uint8_t scan;  // PC scan code
  char normal;   // character alone
  char shifted;  // with shift
};

// The keys that make a character, by their place on the keyboard.
constexpr std::array<KeyCodes, 48> kCharacterKeys = {{
    {SDL_SCANCODE_1, 0x02, '1', '!'},           {SDL_SCANCODE_2, 0x03, '2', '@'},
    {SDL_SCANCODE_3, 0x04, '3', '#'},           {SDL_SCANCODE_4, 0x05, '4', '$'},
    {SDL_SCANCODE_5, 0x06, '5', '%'},           {SDL_SCANCODE_6, 0x07, '6', '^'},
    {SDL_SCANCODE_7, 0x08, '7', '&'},           {SDL_SCANCODE_8, 0x09, '8', '*'},
    {SDL_SCANCODE_9, 0x0A, '9', '('},           {SDL_SCANCODE_0, 0x0B, '0', ')'},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_'},       {SDL_SCANCODE_EQUALS, 0x0D, '=', '+'},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q'},           {SDL_SCANCODE_W, 0x11, 'w', 'W'},
    {SDL_SCANCODE_E, 0x12, 'e', 'E'},           {SDL_SCANCODE_R, 0x13, 'r', 'R'},
    {SDL_SCANCODE_T, 0x14, 't', 'T'},           {SDL_SCANCODE_Y, 0x15, 'y', 'Y'},
    {SDL_SCANCODE_U, 0x16, 'u', 'U'},           {SDL_SCANCODE_I, 0x17, 'i', 'I'},
    {SDL_SCANCODE_O, 0x18, 'o', 'O'},           {SDL_SCANCODE_P, 0x19, 'p', 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{'}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}'},
    {SDL_SCANCODE_A, 0x1E, 'a', 'A'},           {SDL_SCANCODE_S, 0x1F, 's', 'S'},
    {SDL_SCANCODE_D, 0x20, 'd', 'D'},           {SDL_SCANCODE_F, 0x21, 'f', 'F'},
    {SDL_SCANCODE_G, 0x22, 'g', 'G'},           {SDL_SCANCODE_H, 0x23, 'h', 'H'},
    {SDL_SCANCODE_J, 0x24, 'j', 'J'},           {SDL_SCANCODE_K, 0x25, 'k', 'K'},
    {SDL_SCANCODE_L, 0x26, 'l', 'L'},           {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"'}, {SDL_SCANCODE_GRAVE, 0x29, '`', '~'},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|'},  {SDL_SCANCODE_Z, 0x2C, 'z', 'Z'},
    {SDL_SCANCODE_X, 0x2D, 'x', 'X'},           {SDL_SCANCODE_C, 0x2E, 'c', 'C'},
    {SDL_SCANCODE_V, 0x2F, 'v', 'V'},           {SDL_SCANCODE_B, 0x30, 'b', 'B'},
    {SDL_SCANCODE_N, 0x31, 'n', 'N'},           {SDL_SCANCODE_M, 0x32, 'm', 'M'},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<'},       {SDL_SCANCODE_PERIOD, 0x34, '.', '>'},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?'},       {SDL_SCANCODE_SPACE, 0x39, ' ', ' '},
}};

// A character of 0 marks a key that has none, which a reader of the buffer tells apart by the scan
// code.
struct ControlKey {
  SDL_Scancode scancode;
  uint8_t scan;
  uint8_t character;
};

// Keys with a fixed character or none: the editing keys, the cursor keys, F1-F10.
constexpr std::array<ControlKey, 24> kControlKeys = {{
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B},   {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08},
    {SDL_SCANCODE_TAB, 0x0F, 0x09},      {SDL_SCANCODE_RETURN, 0x1C, 0x0D},
    {SDL_SCANCODE_KP_ENTER, 0x1C, 0x0D}, {SDL_SCANCODE_F1, 0x3B, 0},
    {SDL_SCANCODE_F2, 0x3C, 0},          {SDL_SCANCODE_F3, 0x3D, 0},
    {SDL_SCANCODE_F4, 0x3E, 0},          {SDL_SCANCODE_F5, 0x3F, 0},
    {SDL_SCANCODE_F6, 0x40, 0},          {SDL_SCANCODE_F7, 0x41, 0},
    {SDL_SCANCODE_F8, 0x42, 0},          {SDL_SCANCODE_F9, 0x43, 0},
    {SDL_SCANCODE_F10, 0x44, 0},         {SDL_SCANCODE_HOME, 0x47, 0},
    {SDL_SCANCODE_UP, 0x48, 0},          {SDL_SCANCODE_PAGEUP, 0x49, 0},
    {SDL_SCANCODE_LEFT, 0x4B, 0},        {SDL_SCANCODE_RIGHT, 0x4D, 0},
    {SDL_SCANCODE_END, 0x4F, 0},         {SDL_SCANCODE_DOWN, 0x50, 0},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 0},    {SDL_SCANCODE_DELETE, 0x53, 0},
}};

// Scan code 0x1E with 'a' (0x61) gives 0x1E61. The character is taken unsigned so that it cannot
// spill sign bits into the scan code.
constexpr uint16_t Code(uint8_t scan, uint8_t character) {
  return static_cast<uint16_t>(scan << 8 | character);
}

}  // namespace

std::optional<uint16_t> BiosKey(SDL_Scancode scancode, uint16_t modifiers) {
  // Each SDL mask covers the left and the right key, so either one counts.
  const bool shift = (modifiers & KMOD_SHIFT) != 0;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool alt = (modifiers & KMOD_ALT) != 0;
  const bool caps = (modifiers & KMOD_CAPS) != 0;
  for (const KeyCodes& key : kCharacterKeys) {
    if (key.scancode != scancode) {
      continue;
    }
    const bool letter = key.normal >= 'a' && key.normal <= 'z';
    // Tested before Ctrl, so Alt wins when both are held: Ctrl-Alt-A gives 0x1E00.
    if (alt) {
      return Code(key.scan, 0);
    }
    if (ctrl) {
      if (!letter) {
        return std::nullopt;
      }
      // Letters become control characters 1 to 26: Ctrl-C is 'c' - 'a' + 1 = 3, with its scan code
      // 0x2E03.
      return Code(key.scan, static_cast<uint8_t>(key.normal - 'a' + 1));
    }
    // Caps Lock reverses Shift for letters and leaves other keys alone: with both on, A gives 'a',
    // while Caps Lock alone still gives '1' for the 1 key.
    const bool upper = letter ? shift != caps : shift;
    return Code(key.scan, static_cast<uint8_t>(upper ? key.shifted : key.normal));
  }
  // Modifiers are not looked at here, so Shift-Home gives the same 0x4700 as Home. Both Enter keys
  // give 0x1C0D.
  for (const ControlKey& key : kControlKeys) {
    if (key.scancode == scancode) {
      return Code(key.scan, key.character);
    }
  }
  return std::nullopt;
}
