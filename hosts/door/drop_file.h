#pragma once

// The drop files board software writes for a door before it runs it: what kind of line the
// caller is on, which handle reaches it, what the caller's terminal takes and which node
// the caller is on. Three formats are read, told apart by the file's name:
//
//   DOOR32.SYS     line 1  connection: 0 local, 1 serial, 2 telnet (a socket)
//                  line 9  minutes the caller has left
//                  line 2  the handle of that connection, inherited by the door
//                  line 3  line speed in bps            line 10 emulation: 0 ASCII,
//                  1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics, 5 ANSI in UTF-8
//                  line 11 node number
//   DOOR.SYS       line 1  COM port, "COM0:" local      line 2  line speed in bps
//                  line 4  node number                  line 20 graphics: GR ANSI,
//                  NG or 7E plain text, UTF8 ANSI in UTF-8
//   DORINFOn.DEF   line 4  COM port, "COM0" local       line 5  "<bps> BAUD,..."
//                  line 10 graphics: 0 ASCII, 1 ANSI, 2 Avatar, 3 ANSI in UTF-8
//                  the node is the name's n (1-9, then A-Z for 10-35)
//
// A drop file comes from outside the door's control: anything it cannot make sense of is
// refused with a DropFileError whose text is one line naming the file and the field.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

enum class DropFormat { kDoor32, kDoorSys, kDorinfo };

enum class Connection {
  kLocal,   // the sysop at the board's console: standard input and output
  kSerial,  // a serial line: the handle is a terminal device
  kTelnet,  // a telnet connection: the handle is a stream socket
};

enum class Emulation {
  kAscii,        // plain text, no control sequences
  kAnsi,         // ANSI-BBS: the 16 colours, cursor moves, clear screen
  kAvatar,       // takes ANSI as well in every board terminal of the kind
  kRip,          // likewise
  kMaxGraphics,  // ANSI with the later extensions: palette changes included
  kAnsiUtf8,     // ANSI with text in UTF-8
};

struct DropInfo {
  DropFormat format = DropFormat::kDoor32;
  Connection connection = Connection::kLocal;
  int handle = -1;  // DOOR32.SYS's, for serial and telnet connections
  Emulation emulation = Emulation::kAnsi;
  uint32_t bps = 0;  // 0: not given or a local line
  int node = 1;
  // The time the caller has left on the board, in seconds, where the file says: DOOR32.SYS
  // line 9 and DORINFOn.DEF line 11 in minutes, DOOR.SYS line 18 in seconds.
  std::optional<uint32_t> time_left_s;
};

class DropFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The format the file's name (its last path component) names, case-insensitive.
std::optional<DropFormat> DropFormatOf(std::string_view path);

// Reads `text`, the whole file. `name` is the file's name as given, for messages and for
// DORINFOn.DEF's node; the messages quote a wrong field only with `quote_fields`. Throws
// DropFileError.
DropInfo ReadDropFile(std::string_view text,
                      DropFormat format,
                      std::string_view name,
                      bool quote_fields = true);

// Whether the emulation takes the show's control sequences at all.
constexpr bool TakesAnsi(Emulation emulation) {
  return emulation != Emulation::kAscii;
}
