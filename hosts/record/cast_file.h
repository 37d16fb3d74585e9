#pragma once

// The show as an asciicast v2 file: a header line, then one ["time", "o", "bytes"] event a
// line, timed by the virtual clock, holding the terminal host's own output for 24-bit
// colour terminals.

#include <string>
#include <vector>

#include "hosts/record/show_recording.h"

namespace cast {
constexpr const char* kTitle = "bbsad: the board's advert";
}

// The whole file's text.
std::string CastText(const ShowRecording& recording);
// A string as JSON writes it, quotes included; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(std::string_view bytes);
