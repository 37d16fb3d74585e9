// Drop files are plain text written by many hands over decades: lines end in CR LF or LF,
// fields carry stray blanks, files carry more lines than their format's first version and
// sometimes fewer, and a ^Z may end them. Only the fields the door needs must be there and
// make sense; everything else is left unread.

#include "hosts/door/drop_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "files/visible_text.h"

namespace {

// Bigger than any drop file a board writes; a larger one is not a drop file.
constexpr std::size_t kMaxBytes = 64 * 1024;
// Upper bound for a node number read from a line in DOOR32.SYS or DOOR.SYS. DORINFOn.DEF takes its
// node from one character of its name, so it never comes near this.
constexpr int kMaxNode = 9999;

// Returns a changed copy, since the fields are views into the file's text. The lambda takes an
// unsigned char because std::toupper is undefined for negative values, which a plain char above
// 0x7F may be.
std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

// Strips '\r' at the back only: lines are split at '\n', so a CR LF file leaves one there, and
// both line endings then give the same field.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A field fit to print in a one-line message: control bytes shown as \xNN, cut short.
std::string Printable(std::string_view field) {
  const std::string out = visible_text::Visible(field.substr(0, 40));
  return field.size() > 40 ? out + "..." : out;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class Lines {
 public:
  Lines(std::string_view text, std::string_view name, bool quote) : name_(name), quote_(quote) {
    if (text.size() > kMaxBytes) {
      Fail("is " + std::to_string(text.size()) + " bytes, too long for a drop file");
    }
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      Fail(
          "begins with a UTF-8 byte order mark (EF BB BF); board software writes drop files "
          "as plain text, without one");
    }
    const std::size_t end_of_file = text.find('\x1a');
    if (end_of_file != std::string_view::npos) {
      text = text.substr(0, end_of_file);
    }
    if (text.find('\0') != std::string_view::npos) {
      Fail("holds NUL bytes: not a drop file");
    }
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      lines_.push_back(Trim(text.substr(0, end)));
      if (end == std::string_view::npos) {
        break;
      }
      text.remove_prefix(end + 1);
    }
  }

  // Being [[noreturn]] lets callers go on as if the check had passed, and lets a value-returning
  // function end in it.
  [[noreturn]] void Fail(const std::string& what) const {
    throw DropFileError(std::string(name_) + ": " + what);
  }

  // How a message shows a field: quoted, or not at all when the file is another's (a link)
  // whose contents are none of the message's business.
  std::string Quoted(std::string_view field) const {
    return quote_ ? " is \"" + Printable(field) + "\"," : " is";
  }

  // Line `number` (1-based), which must be there.
  std::string_view Line(std::size_t number, const char* what) const {
    if (number > lines_.size()) {
      Fail("has " + std::to_string(lines_.size()) + " lines; line " + std::to_string(number) +
           " (" + what + ") is missing");
    }
    return lines_[number - 1];
  }
  // A line that is there but blank comes back as an empty view, not nullopt, so callers that want
  // a default must test for both.
  std::optional<std::string_view> Optional(std::size_t number) const {
    if (number > lines_.size()) {
      return std::nullopt;
    }
    return lines_[number - 1];
  }

  // A whole number in [low, high] on line `number`.
  long Number(std::size_t number, const char* what, long low, long high) const {
    return NumberIn(Line(number, what), number, what, low, high);
  }
  long NumberIn(std::string_view field,
                std::size_t number,
                const char* what,
                long low,
                long high) const {
    long value = 0;
    const char* first = field.data();
    const char* last = field.data() + field.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (field.empty() || error != std::errc() || end != last || value < low || value > high) {
      Fail("line " + std::to_string(number) + " (" + what + ")" + Quoted(field) +
           " not a number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
  }

 private:
  std::string_view name_;
  bool quote_;
  std::vector<std::string_view> lines_;
};

// A time left on line `number` in `unit` seconds, when the line is there and a number: the
// door's idle limit is all it is for, so a board that writes something else there loses
// only that.
std::optional<uint32_t> TimeLeft(const Lines& lines, std::size_t number, uint32_t unit) {
  const std::optional<std::string_view> field = lines.Optional(number);
  uint32_t value = 0;
  if (!field || field->empty()) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
  if (error != std::errc() || end != field->data() + field->size() || value > 100'000) {
    return std::nullopt;
  }
  return value * unit;
}

// "COM1:", "COM0" and the like; 0 is the local console.
int ComPort(const Lines& lines, std::size_t number) {
  std::string field = Upper(lines.Line(number, "COM port"));
  if (!field.empty() && field.back() == ':') {
    field.pop_back();
  }
  if (field.size() < 4 || field.compare(0, 3, "COM") != 0) {
    lines.Fail("line " + std::to_string(number) + " (COM port)" + lines.Quoted(field) +
               " not COM0-COM255");
  }
  return static_cast<int>(
      lines.NumberIn(std::string_view(field).substr(3), number, "COM port", 0, 255));
}

DropInfo ReadDoor32(const Lines& lines) {
  DropInfo info;
  info.format = DropFormat::kDoor32;
  const long type = lines.Number(1, "connection type: 0 local, 1 serial, 2 telnet", 0, 2);
  info.connection = type == 0   ? Connection::kLocal
                    : type == 1 ? Connection::kSerial
                                : Connection::kTelnet;
  // A handle is an inherited descriptor: the standard three are the door's own streams.
  const long handle = lines.Number(2, "connection handle", 0, 1 << 20);
  if (info.connection != Connection::kLocal) {
    if (handle < 3) {
      lines.Fail("line 2 (connection handle) is " + std::to_string(handle) +
                 ", a standard stream, not a connection's handle");
    }
    info.handle = static_cast<int>(handle);
  }
  info.bps = static_cast<uint32_t>(lines.Number(3, "line speed", 0, 100'000'000));
  if (const auto emulation = lines.Optional(10); emulation && !emulation->empty()) {
    constexpr Emulation kByNumber[] = {Emulation::kAscii,       Emulation::kAnsi,
                                       Emulation::kAvatar,      Emulation::kRip,
                                       Emulation::kMaxGraphics, Emulation::kAnsiUtf8};
    info.emulation = kByNumber[lines.NumberIn(*emulation, 10, "emulation", 0, 5)];
  }
  if (const auto node = lines.Optional(11); node && !node->empty()) {
    info.node = static_cast<int>(lines.NumberIn(*node, 11, "node number", 0, kMaxNode));
  }
  info.time_left_s = TimeLeft(lines, 9, 60);
  return info;
}

DropInfo ReadDoorSys(const Lines& lines) {
  DropInfo info;
  info.format = DropFormat::kDoorSys;
  info.connection = ComPort(lines, 1) == 0 ? Connection::kLocal : Connection::kSerial;
  info.bps = static_cast<uint32_t>(lines.Number(2, "line speed", 0, 100'000'000));
  info.node = static_cast<int>(lines.Number(4, "node number", 0, kMaxNode));
  const std::string graphics = Upper(lines.Line(20, "graphics mode"));
  if (graphics == "GR") {
    info.emulation = Emulation::kAnsi;
  } else if (graphics == "NG" || graphics == "7E") {
    info.emulation = Emulation::kAscii;
  } else if (graphics == "UTF8" || graphics == "UTF-8") {
    info.emulation = Emulation::kAnsiUtf8;
  } else {
    lines.Fail("line 20 (graphics mode)" + lines.Quoted(graphics) + " not GR, NG or 7E");
  }
  info.time_left_s = TimeLeft(lines, 18, 1);
  return info;
}

DropInfo ReadDorinfo(const Lines& lines, std::string_view name) {
  DropInfo info;
  info.format = DropFormat::kDorinfo;
  info.connection = ComPort(lines, 4) == 0 ? Connection::kLocal : Connection::kSerial;
  // "38400 BAUD,N,8,1"; a local line may say "0 BAUD".
  const std::string_view speed = lines.Line(5, "line speed");
  const std::size_t digits = std::min(speed.find_first_not_of("0123456789"), speed.size());
  info.bps = static_cast<uint32_t>(
      lines.NumberIn(speed.substr(0, digits), 5, "line speed", 0, 100'000'000));
  const long graphics = lines.Number(10, "graphics: 0 ASCII, 1 ANSI, 2 Avatar, 3 UTF-8", 0, 3);
  constexpr Emulation kByNumber[] = {Emulation::kAscii, Emulation::kAnsi, Emulation::kAvatar,
                                     Emulation::kAnsiUtf8};
  info.emulation = kByNumber[graphics];
  // DORINFO1.DEF to DORINFO9.DEF, then DORINFOA.DEF for node 10 and so on.
  const std::string upper = Upper(name.substr(name.find_last_of('/') + 1));
  const char n = upper.size() == 12 ? upper[7] : '1';
  info.node = n >= '1' && n <= '9' ? n - '0' : n >= 'A' && n <= 'Z' ? n - 'A' + 10 : 1;
  info.time_left_s = TimeLeft(lines, 11, 60);
  return info;
}

}  // namespace

std::optional<DropFormat> DropFormatOf(std::string_view path) {
  // Windows boards name the file with backslashes.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = Upper(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name == "DOOR32.SYS") {
    return DropFormat::kDoor32;
  }
  if (name == "DOOR.SYS") {
    return DropFormat::kDoorSys;
  }
  if (name.size() == 12 && name.compare(0, 7, "DORINFO") == 0 && name.compare(8, 4, ".DEF") == 0 &&
      std::isalnum(static_cast<unsigned char>(name[7])) && name[7] != '0') {
    return DropFormat::kDorinfo;
  }
  return std::nullopt;
}

DropInfo ReadDropFile(std::string_view text,
                      DropFormat format,
                      std::string_view name,
                      bool quote_fields) {
  const Lines lines(text, name, quote_fields);
  switch (format) {
    case DropFormat::kDoor32:
      return ReadDoor32(lines);
    case DropFormat::kDoorSys:
      return ReadDoorSys(lines);
    case DropFormat::kDorinfo:
      return ReadDorinfo(lines, name);
  }
  lines.Fail("is of no known kind");
}
