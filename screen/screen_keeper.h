#pragma once

// Keeps the user's text screen, cursor position and text attribute while the show owns
// the screen, and hides and shows the cursor.

#include <cstdint>

void HideCursor();  // shape with start line 14, end line 0: no cursor
void ShowCursor();  // shape with start line 6, end line 7
// Copies 8,000 bytes of video memory to the one heap block of the run; ends the program
// with exit code 1 and a message when the heap cannot give it.
void SaveScreen();
void RestoreScreen();

// Module state as a fresh load of the program has it.
void ResetScreenKeeper();
