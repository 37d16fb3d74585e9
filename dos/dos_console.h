#pragma once

// Start-up of the DOS console (see pc/pc.h, namespace console, for what the program
// sees): keeps modes 0-3 and 7, otherwise sets mode 3; window = whole screen; attribute =
// that of the cell under the cursor with blink cleared; break check on; the clock the wait reads started.

namespace dosrt {
void StartConsole();
// Plain text through the console, for the run-time's own messages.
void ConsoleWriteText(const char* text);
}  // namespace dosrt
