#include "hosts/terminal/terminfo.h"

// Windows has no terminfo database. The console host (since Windows 10) and Windows
// Terminal take 24-bit colour, and set no TERM of their own; a TERM set by hand names an
// entry that cannot be looked up here, so only its absence says something.
bool TerminfoSaysTrueColour(const std::string& term) {
  return term.empty();
}
