/*
 * Turns the text of one track into the 64 cells of a pattern's channel. ParseTrack splits the text
 * at white space, handles the row signs itself and hands other tokens to ParseRow, which tries a
 * drum, then a note, then a chord, and last adds the effect after a slash. The small parsers
 * answer "no match" with an empty optional, so the next reading can be tried. A failure travels up
 * as a reason, to which ParseTrack adds the row and the token; the track then keeps the rows
 * filled so far.
 */
#include "tools/module_text.h"

#include <optional>
#include <vector>

namespace module_text {
namespace {

using module_format::Cell;

// Effect 0 with a parameter is the arpeggio, whose two digits are semitones above the root: 3 and
// 7 spell a minor triad, 4 and 7 a major one.
constexpr uint16_t kMinorArpeggio = 0x037;
constexpr uint16_t kMajorArpeggio = 0x047;
constexpr uint8_t kSetVolume = 0xC;

// Only capitals count as notes. ParseRow relies on this to tell drums from chords, so a drum
// cannot be named A to G.
std::optional<int> Semitone(char letter) {
  switch (letter) {
    case 'C':
      return 0;
    case 'D':
      return 2;
    case 'E':
      return 4;
    case 'F':
      return 5;
    case 'G':
      return 7;
    case 'A':
      return 9;
    case 'B':
      return 11;
    default:
      return std::nullopt;
  }
}

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return std::nullopt;
}

// "C-2", "F#1": a period from the table.
std::optional<uint16_t> NotePeriod(std::string_view token) {
  if (token.size() != 3) {
    return std::nullopt;
  }
  const std::optional<int> semitone = Semitone(token[0]);
  if (!semitone || (token[1] != '-' && token[1] != '#')) {
    return std::nullopt;
  }
  const int sharp = token[1] == '#' ? 1 : 0;
  // A character that is no digit gives a number outside 1 to 3 and is refused by the next test. So
  // is B#, which would be semitone 12, while E# passes as F. "F#2" is semitone 6 of octave 2,
  // index 18, period 302.
  const int octave = token[2] - '0';
  if (octave < 1 || octave > module_format::kOctaves || *semitone + sharp > 11) {
    return std::nullopt;
  }
  return module_format::kPeriods[static_cast<size_t>(
      module_format::NoteIndex(octave, *semitone + sharp))];
}

// "Am", "F", "C#m": the root in octave 1 and the arpeggio that spells the triad.
std::optional<Cell> Chord(std::string_view token) {
  if (token.empty() || token.size() > 3) {
    return std::nullopt;
  }
  const std::optional<int> semitone = Semitone(token[0]);
  if (!semitone) {
    return std::nullopt;
  }
  std::string_view rest = token.substr(1);
  int root = *semitone;
  if (!rest.empty() && rest[0] == '#') {
    ++root;
    rest.remove_prefix(1);
  }
  if (root > 11 || !(rest.empty() || rest == "m")) {
    return std::nullopt;
  }
  // "C#m" has root 1 and rest "m": period 808, effect 0, parameter 0x37. The instrument is left
  // for ParseRow to fill in.
  const uint16_t arpeggio = rest == "m" ? kMinorArpeggio : kMajorArpeggio;
  return Cell{.period = module_format::kPeriods[static_cast<size_t>(root)],
              .effect = static_cast<uint8_t>(arpeggio >> 8),
              .parameter = static_cast<uint8_t>(arpeggio & 0xFF)};
}

// "C20" after the slash.
bool ParseEffect(std::string_view text, Cell& cell) {
  if (text.size() != 3) {
    return false;
  }
  int value = 0;
  for (const char c : text) {
    const std::optional<int> digit = HexDigit(c);
    if (!digit) {
      return false;
    }
    value = value * 16 + *digit;
  }
  // "C20" makes 0xC20, split into effect 0xC and parameter 0x20, which is volume 32.
  cell.effect = static_cast<uint8_t>(value >> 8);
  cell.parameter = static_cast<uint8_t>(value & 0xFF);
  return true;
}

// One row token other than ".", "~", "=" and "|".
bool ParseRow(std::string_view token,
              uint8_t instrument,
              std::span<const Drum> kit,
              Cell& cell,
              std::string& why) {
  const size_t slash = token.find('/');
  const std::string_view head = token.substr(0, slash);
  cell = Cell{};
  if (head.size() == 1 && !Semitone(head[0])) {
    bool found = false;
    // The search does not stop at a match, so the last of two drums with one symbol wins. The note
    // index is not checked here and must lie within kPeriods.
    for (const Drum& drum : kit) {
      if (drum.symbol == head[0]) {
        cell.period = module_format::kPeriods[static_cast<size_t>(drum.note_index)];
        cell.instrument = drum.instrument;
        found = true;
      }
    }
    if (!found) {
      why = "no drum of that name in the kit";
      return false;
    }
  } else if (const std::optional<uint16_t> period = NotePeriod(head)) {
    cell.period = *period;
    cell.instrument = instrument;
  } else if (const std::optional<Cell> chord = Chord(head)) {
    if (slash != std::string_view::npos) {
      why = "a chord already uses the effect";
      return false;
    }
    cell = *chord;
    cell.instrument = instrument;
  } else if (!head.empty()) {
    why = "not a note, chord or drum";
    return false;
  }
  if (slash != std::string_view::npos && !ParseEffect(token.substr(slash + 1), cell)) {
    why = "the effect is not three hexadecimal digits";
    return false;
  }
  return true;
}

// The tokens are views into text, which must outlive them.
std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t')) {
      ++at;
    }
    const size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\n' && text[at] != '\t') {
      ++at;
    }
    if (at > start) {
      tokens.push_back(text.substr(start, at - start));
    }
  }
  return tokens;
}

}  // namespace

bool ParseTrack(std::string_view text,
                uint8_t instrument,
                std::span<const Drum> kit,
                Track& track,
                std::string& error) {
  track.fill(Cell{});
  int row = 0;
  for (const std::string_view token : Tokens(text)) {
    // Bars take no row and are skipped before the row limit is tested, so one may also close the
    // track.
    if (token == "|") {
      continue;
    }
    if (row == module_format::kRows) {
      error = "more than " + std::to_string(module_format::kRows) + " rows";
      return false;
    }
    Cell& cell = track[static_cast<size_t>(row)];
    std::string why;
    if (token == ".") {
      // Nothing new on this row.
    } else if (token == "~") {
      // Copies only the effect, so the note is not struck again. As the copy can be copied in
      // turn, "Am ~ ~" keeps the arpeggio going for three rows.
      const Cell* before = row > 0 ? &track[static_cast<size_t>(row - 1)] : nullptr;
      if (before == nullptr || (before->effect == 0 && before->parameter == 0)) {
        why = "no effect on the row before to continue";
      } else {
        cell.effect = before->effect;
        cell.parameter = before->parameter;
      }
    } else if (token == "=") {
      // The parameter stays 0, so the volume is set to 0 and the note is silenced.
      cell.effect = kSetVolume;
    } else {
      // The result can be ignored because ParseRow gives a reason whenever it returns false.
      ParseRow(token, instrument, kit, cell, why);
    }
    if (!why.empty()) {
      error = "row " + std::to_string(row) + " \"" + std::string(token) + "\": " + why;
      return false;
    }
    ++row;
  }
  if (row != module_format::kRows) {
    error = std::to_string(row) + " rows instead of " + std::to_string(module_format::kRows);
    return false;
  }
  return true;
}

}  // namespace module_text
