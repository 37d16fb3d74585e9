#include "hosts/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

namespace {
constexpr int kDirectColours = 1 << 24;
}

bool TerminfoSaysTrueColour(const std::string& term) {
  if (term.empty()) {
    return false;
  }
  // Reading the entry needs no terminal: with an error slot given, setupterm prints nothing,
  // and the entry is dropped again at once.
  int error = 0;
  if (setupterm(term.c_str(), -1, &error) != OK) {
    return false;
  }
  const bool true_colour = tigetflag(const_cast<char*>("RGB")) > 0 ||
                           tigetflag(const_cast<char*>("Tc")) > 0 ||
                           tigetnum(const_cast<char*>("colors")) >= kDirectColours;
  del_curterm(cur_term);
  return true_colour;
}
