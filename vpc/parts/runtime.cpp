// The run-time's error report, as its error stop writes it on standard output (which the
// console carries) before ending with the error number as exit code.

#include "vpc/parts/runtime.h"

#include <cstdio>

std::string RunErrorText(uint16_t error, runtime::ErrorPlace place) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.", static_cast<unsigned>(error),
                static_cast<unsigned>(place.segment), static_cast<unsigned>(place.offset));
  return text;
}
