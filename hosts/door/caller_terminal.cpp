/*
 * Asks a caller's terminal what it can do, picks the answers out of the bytes the caller sends,
 * and lets the sysop's flags overrule the result. Opening gives the first questions; Feed steps a
 * state machine through each byte, gathers a sequence in sequence_ and passes a whole one to
 * FinishCsi or FinishSub. Those two fill terminal_ and clear the wants_ flags that Done looks at;
 * a CTerm answer starts a second round. Finish ends the wait and gives back a half-read escape
 * sequence as keys. The flag parsers fill TerminalOverrides, which ApplyOverrides lays over a
 * terminal.
 */
#include "hosts/door/caller_terminal.h"

#include <charconv>
#include <vector>

namespace {

namespace Telnet {
// Fixed by the telnet standards. Feed also leans on their order: WILL is the lowest of the four
// commands that carry an option byte, so one comparison finds them all.
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kTerminalType = 24;
constexpr uint8_t kWindowSize = 31;
constexpr uint8_t kIs = 0;
constexpr uint8_t kSend = 1;
}  // namespace Telnet

constexpr char kEscape = '\x1b';
// Longer than any answer asked for; a longer sequence is no answer.
constexpr std::size_t kMaxSequence = 64;
constexpr std::size_t kMaxSub = 128;
constexpr std::size_t kMaxName = 40;
constexpr int kMaxSide = 1000;  // columns or rows: larger is no real screen

// "CTerm" as Device Attributes spells it.
constexpr int kCtermSignature[] = {67, 84, 101, 114, 109};

namespace CtermFeature {
constexpr int kLoadableFonts = 1;
constexpr int kBrightBackground = 2;
constexpr int kPalette = 3;
constexpr int kFontSelect = 5;
}  // namespace CtermFeature

// Revisions from which the CTerm family has what the door uses.
constexpr int kFontStringMinor = 213;  // DCS CTerm:Font (1.213)
constexpr int kAudioQueryMinor = 331;  // APC SyncTERM:Q, the audio feature query (1.331)

// The numbers of "1;22;333", or nothing when any field is not a number.
std::optional<std::vector<int>> Numbers(std::string_view text) {
  // An empty field counts as 0, so "1;;3" gives 1, 0, 3 and an empty text gives a single 0: the
  // result never has zero fields. A field with a trailing letter, a negative value or one too
  // large for int spoils the whole list.
  std::vector<int> numbers;
  while (true) {
    const std::size_t end = text.find(';');
    const std::string_view field = text.substr(0, end);
    int value = 0;
    if (field.empty()) {
      value = 0;
    } else {
      const auto [last, error] = std::from_chars(field.data(), field.data() + field.size(), value);
      if (error != std::errc() || last != field.data() + field.size() || value < 0) {
        return std::nullopt;
      }
    }
    numbers.push_back(value);
    if (end == std::string_view::npos) {
      return numbers;
    }
    text.remove_prefix(end + 1);
  }
}

const char* KindName(TerminalKind kind) {
  switch (kind) {
    case TerminalKind::kAnsi:
      return "ANSI";
    case TerminalKind::kVt:
      return "VT";
    case TerminalKind::kCterm:
      return "CTerm";
  }
  return "ANSI";
}

// Writes `out` only on success, so the callers can leave their optional unset when the value is
// refused.
bool OnOff(std::string_view value, const char* flag, bool& out, std::string& error) {
  if (value == "on" || value == "off") {
    out = value == "on";
    return true;
  }
  error = std::string(flag) + " takes on or off, not \"" + std::string(value) + "\"";
  return false;
}

}  // namespace

// A terminal that answered nothing reads: caller's terminal: ANSI, 80x25 (assumed); plain ANSI
// colours.
std::string CallerTerminal::Describe() const {
  std::string line = "caller's terminal: ";
  line += KindName(kind);
  if (kind == TerminalKind::kCterm) {
    line += ' ' + std::to_string(revision_major) + '.' + std::to_string(revision_minor);
  }
  if (!name.empty()) {
    line += " \"" + name + '"';
  }
  line += ", " + std::to_string(columns) + 'x' + std::to_string(rows);
  line += size_reported ? " (reported)" : " (assumed)";
  std::string takes;
  auto add = [&](bool has, const char* what) {
    if (has) {
      takes += takes.empty() ? "" : ", ";
      takes += what;
    }
  };
  add(ice, "iCE colours");
  add(fonts, "fonts");
  add(palette, "palette");
  add(music.audio, "audio");
  add(music.ansi, "ANSI music");
  line += takes.empty() ? "; plain ANSI colours" : "; " + takes;
  return line;
}

bool TerminalOverrides::ParseTerminal(std::string_view value, std::string& error) {
  if (value == "cterm") {
    kind = TerminalKind::kCterm;
  } else if (value == "vt") {
    kind = TerminalKind::kVt;
  } else if (value == "ansi") {
    kind = TerminalKind::kAnsi;
  } else {
    error = "--terminal takes cterm, vt or ansi, not \"" + std::string(value) + "\"";
    return false;
  }
  return true;
}

bool TerminalOverrides::ParseRows(std::string_view value, std::string& error) {
  int n = 0;
  const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The whole text must be used up, so "25x" is refused although from_chars reads 25 from it. The
  // message below spells out the limit and must change along with kMaxSide.
  if (failed != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxSide) {
    error = "--rows takes a number of rows from 1 to 1000, not \"" + std::string(value) + "\"";
    return false;
  }
  rows = n;
  return true;
}

bool TerminalOverrides::ParseMusic(std::string_view value, std::string& error) {
  // Gathered in a local so that a bad item leaves `music` as it was. "none" stores a set value
  // with both kinds off, which silences the terminal, while an unset `music` keeps what was
  // learnt. A trailing comma leaves an empty item and is an error.
  MusicKinds kinds;
  if (value != "none") {
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = rest.substr(0, comma);
      if (item == "audio") {
        kinds.audio = true;
      } else if (item == "ansi") {
        kinds.ansi = true;
      } else {
        error = "--music takes audio, ansi, audio,ansi or none, not \"" + std::string(value) + "\"";
        return false;
      }
      if (comma == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(comma + 1);
    }
  }
  music = kinds;
  return true;
}

bool TerminalOverrides::ParseIce(std::string_view value, std::string& error) {
  bool on = false;
  if (!OnOff(value, "--ice", on, error)) {
    return false;
  }
  ice = on;
  return true;
}

bool TerminalOverrides::ParseFont(std::string_view value, std::string& error) {
  bool on = false;
  if (!OnOff(value, "--font", on, error)) {
    return false;
  }
  font = on;
  return true;
}

CallerTerminal TerminalOfKind(TerminalKind kind) {
  CallerTerminal terminal;
  terminal.kind = kind;
  // Audio stays off here because it depends on the revision, which the kind alone does not tell.
  if (kind == TerminalKind::kCterm) {
    terminal.ice = true;
    terminal.fonts = true;
    terminal.palette = true;
    terminal.music.ansi = true;
  }
  return terminal;
}

CallerTerminal ApplyOverrides(CallerTerminal terminal, const TerminalOverrides& overrides) {
  // The kind goes first, so that the single flags below win over its defaults: cterm with --font
  // off ends with fonts false. When the flag names the kind already found, nothing is reset and
  // the probed revision, features and font slots survive.
  if (overrides.kind && *overrides.kind != terminal.kind) {
    CallerTerminal of_kind = TerminalOfKind(*overrides.kind);
    of_kind.name = terminal.name;
    of_kind.columns = terminal.columns;
    of_kind.rows = terminal.rows;
    of_kind.size_reported = terminal.size_reported;
    terminal = of_kind;
  }
  if (overrides.rows) {
    terminal.rows = *overrides.rows;
    terminal.size_reported = true;
  }
  if (overrides.music) {
    terminal.music = *overrides.music;
  }
  if (overrides.ice) {
    terminal.ice = *overrides.ice;
  }
  if (overrides.font) {
    terminal.fonts = *overrides.font;
  }
  return terminal;
}

std::string TerminalProbe::Opening() {
  std::string out;
  if (telnet_) {
    // Asked for the name at once as well: a client that agreed to TTYPE earlier, when the
    // board asked, does not agree again, but still answers SEND.
    const char kTelnet[] = {
        static_cast<char>(Telnet::kIac),          static_cast<char>(Telnet::kDo),
        static_cast<char>(Telnet::kWindowSize),   static_cast<char>(Telnet::kIac),
        static_cast<char>(Telnet::kDo),           static_cast<char>(Telnet::kTerminalType),
        static_cast<char>(Telnet::kIac),          static_cast<char>(Telnet::kSb),
        static_cast<char>(Telnet::kTerminalType), static_cast<char>(Telnet::kSend),
        static_cast<char>(Telnet::kIac),          static_cast<char>(Telnet::kSe)};
    // The array has no closing NUL and holds bytes that are not text, so its length is given
    // outright.
    out.append(kTelnet, sizeof kTelnet);
    wants_size_ = true;
    wants_name_ = true;
  }
  out += "\x1b[c";
  wants_da_ = true;
  return out;
}

// Silence clears no flag, so a terminal that never answers keeps this false; the wait needs a time
// limit of its own.
bool TerminalProbe::Done() const {
  return !wants_da_ && !wants_features_ && !wants_font_state_ && !wants_size_ && !wants_name_;
}

void TerminalProbe::FinishCsi(std::string& reply, std::string& keys, bool& new_round) {
  // sequence_ holds what followed ESC [, the final byte last.
  const char final_byte = sequence_.back();
  const char marker = sequence_.front();
  // Drops the marker and the final byte. For a lone final byte, as in the arrow key ESC [ A, the
  // count wraps round to a huge value, which substr cuts to an empty view.
  const std::string_view body = std::string_view(sequence_).substr(1, sequence_.size() - 2);
  const std::optional<std::vector<int>> numbers =
      marker == '=' || marker == '<' || marker == '?' ? Numbers(body) : std::nullopt;
  // Without a reply's marker or with malformed numbers it is a key: hand back every byte,
  // introducer included, so cursor keys pressed during the probe are not lost.
  if (!numbers) {
    keys += kEscape;
    keys += '[';
    keys += sequence_;
    return;
  }
  if (final_byte == 'c' && marker == '=') {
    const std::vector<int>& n = *numbers;
    // Five signature numbers and a major revision are the least that will do.
    // 67;84;101;114;109;1;332 gives revision 1.332, which passes both the 213 and the 331 check
    // below; with no seventh number the minor is 0.
    bool cterm = n.size() >= 6;
    for (std::size_t i = 0; cterm && i < std::size(kCtermSignature); ++i) {
      cterm = n[i] == kCtermSignature[i];
    }
    if (wants_da_ && cterm) {
      // Starting afresh from the kind would lose what telnet has already told, as its answers may
      // come first, so name and size are carried over.
      CallerTerminal found = TerminalOfKind(TerminalKind::kCterm);
      found.name = terminal_.name;
      found.columns = terminal_.columns;
      found.rows = terminal_.rows;
      found.size_reported = terminal_.size_reported;
      found.revision_major = n[5];
      found.revision_minor = n.size() > 6 ? n[6] : 0;
      found.fonts = found.RevisionAtLeast(1, kFontStringMinor);
      found.music.audio = found.RevisionAtLeast(1, kAudioQueryMinor);
      terminal_ = found;
      reply += "\x1b[<c\x1b[=1n";
      wants_features_ = true;
      wants_font_state_ = true;
      new_round = true;
    }
    wants_da_ = false;
  } else if (final_byte == 'c' && marker == '?') {
    if (wants_da_) {
      terminal_.kind = TerminalKind::kVt;
    }
    wants_da_ = false;
  } else if (final_byte == 'c' && marker == '<') {
    // The list must open with 0, and the features follow it: 0;1;2;3;5 turns on fonts, iCE and
    // palette. Any other list leaves the guesses made from kind and revision.
    if (wants_features_ && !numbers->empty() && numbers->front() == 0) {
      auto has = [&](int feature) {
        for (std::size_t i = 1; i < numbers->size(); ++i) {
          if ((*numbers)[i] == feature) {
            return true;
          }
        }
        return false;
      };
      terminal_.fonts = has(CtermFeature::kLoadableFonts) && has(CtermFeature::kFontSelect);
      terminal_.ice = has(CtermFeature::kBrightBackground);
      terminal_.palette = has(CtermFeature::kPalette);
    }
    wants_features_ = false;
  } else if (final_byte == 'n' && marker == '=') {
    // CSI = 1 ; first slot ; last result ; normal font ; ... n
    if (wants_font_state_ && numbers->size() >= 4 && numbers->front() == 1) {
      terminal_.first_font_slot = (*numbers)[1];
      terminal_.font_in_use = (*numbers)[3];
    }
    wants_font_state_ = false;
  }
  // Any other reply-shaped sequence answers something not asked: not a key either.
}

void TerminalProbe::FinishSub() {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(sequence_[i]); };
  if (sequence_.size() == 5 && byte(0) == Telnet::kWindowSize) {
    // Two bytes each, high byte first: 1 and 44 make 300 columns. The cast in `byte` keeps values
    // above 127 from turning negative.
    const int columns = byte(1) << 8 | byte(2);
    const int rows = byte(3) << 8 | byte(4);
    if (columns > 0 && rows > 0 && columns <= kMaxSide && rows <= kMaxSide) {
      terminal_.columns = columns;
      terminal_.rows = rows;
      terminal_.size_reported = true;
    }
    // A zero or oversized window keeps the assumed size, yet still counts as the answer, so the
    // probe does not wait on.
    wants_size_ = false;
  } else if (sequence_.size() >= 2 && byte(0) == Telnet::kTerminalType && byte(1) == Telnet::kIs) {
    std::string name;
    for (std::size_t i = 2; i < sequence_.size() && name.size() < kMaxName; ++i) {
      const char c = sequence_[i];
      name += c > 0x20 && c < 0x7F ? c : '?';
    }
    terminal_.name = name;
    wants_name_ = false;
  }
}

bool TerminalProbe::Feed(std::string_view bytes, std::string& reply, std::string& keys) {
  bool new_round = false;
  // state_ and sequence_ outlive the call, so an answer split over several reads is still put
  // together.
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (byte == Telnet::kIac && telnet_) {
          state_ = State::kIac;
        } else if (c == kEscape) {
          state_ = State::kEscape;
        } else {
          keys += c;
        }
        break;
      case State::kEscape:
        if (c == '[') {
          sequence_.clear();
          state_ = State::kCsi;
        } else {
          // The held Escape was a key after all. The byte behind it is looked at anew, since it
          // may itself open a sequence: ESC ESC [ A gives one Escape key and then a cursor key.
          keys += kEscape;
          state_ = State::kData;
          if (c == kEscape) {
            state_ = State::kEscape;
          } else if (byte == Telnet::kIac && telnet_) {
            state_ = State::kIac;
          } else {
            keys += c;
          }
        }
        break;
      case State::kCsi:
        // Added before the tests, so sequence_ is never empty when FinishCsi takes its front and
        // back.
        sequence_ += c;
        if (byte >= 0x40 && byte <= 0x7E) {
          FinishCsi(reply, keys, new_round);
          state_ = State::kData;
        } else if (byte < 0x20 || byte > 0x3F || sequence_.size() > kMaxSequence) {
          keys += kEscape;  // not a sequence after all: what came is the caller's
          keys += '[';
          keys += sequence_;
          state_ = State::kData;
        }
        break;
      case State::kIac:
        // A doubled IAC stands for one data byte of 255.
        if (byte == Telnet::kIac) {
          keys += c;
          state_ = State::kData;
        } else if (byte == Telnet::kSb) {
          sequence_.clear();
          state_ = State::kSub;
        } else if (byte >= Telnet::kWill) {
          command_ = byte;
          state_ = State::kIacOption;
        } else {
          state_ = State::kData;
        }
        break;
      case State::kIacOption:
        // A refusal means no answer will come, so stop waiting for it. WILL clears nothing,
        // because the answer itself follows as a subnegotiation.
        if (command_ == Telnet::kWont || command_ == Telnet::kDont) {
          if (byte == Telnet::kWindowSize) {
            wants_size_ = false;
          } else if (byte == Telnet::kTerminalType) {
            wants_name_ = false;
          }
        }
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == Telnet::kIac) {
          state_ = State::kSubIac;
        } else if (sequence_.size() < kMaxSub) {
          sequence_ += c;
        }
        break;
      case State::kSubIac:
        if (byte == Telnet::kSe) {
          FinishSub();
          state_ = State::kData;
        } else {
          // 255 is doubled in here too: without this a window 255 columns wide would arrive one
          // byte off.
          if (byte == Telnet::kIac && sequence_.size() < kMaxSub) {
            sequence_ += c;
          }
          state_ = State::kSub;
        }
        break;
    }
  }
  return new_round;
}

void TerminalProbe::Finish(std::string& keys) {
  // Feed holds a lone Escape until the next byte shows what it is, so a single press of that key
  // comes out here. Half a telnet command is no key and gives nothing.
  if (state_ == State::kEscape) {
    keys += kEscape;
  } else if (state_ == State::kCsi) {
    keys += kEscape;
    keys += '[';
    keys += sequence_;
  }
  state_ = State::kData;
}
