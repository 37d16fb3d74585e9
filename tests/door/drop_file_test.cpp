/*
 * Checks how a drop file's name picks its format, how its lines become a DropInfo, and which
 * message a refused one raises. The texts are built in memory by two helpers, so no file is
 * opened: ReadDropFile is handed text, format and name separately. Two tests run tables of cases,
 * one comparing the result field by field, the other comparing the whole text of the
 * DropFileError.
 */
#include "hosts/door/drop_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The end goes after the last line too: Lines({"1", "9", "2400"}) is "1\r\n9\r\n2400\r\n", three
// complete lines. Passing "\n" gives the same file with Unix line ends.
std::string Lines(std::initializer_list<const char*> lines, const char* end = "\r\n") {
  std::string text;
  for (const char* line : lines) {
    text += line;
    text += end;
  }
  return text;
}

// DOOR.SYS: 20 lines at least; the ones read are 1, 2, 4 and 20.
std::string DoorSys(const char* com, const char* node, const char* graphics) {
  return Lines({com,        "38400",      "8",    node,     "38400", "Y",      "Y",  "Y",
                "Y",        "Ann Caller", "Town", "555",    "555",   "SECRET", "10", "5",
                "12/25/26", "3600",       "60",   graphics, "25",    "Y"});
}

// Only the part after the last slash or backslash counts, in any case of letters, and it must
// match as a whole: a suffix such as .bak makes it no drop file.
TEST(DropFile, FormatsAreToldByName) {
  EXPECT_EQ(DropFormatOf("/bbs/node3/DOOR32.SYS"), DropFormat::kDoor32);
  EXPECT_EQ(DropFormatOf("door32.sys"), DropFormat::kDoor32);
  EXPECT_EQ(DropFormatOf("C:\\BBS\\NODE3\\DOOR32.SYS"), DropFormat::kDoor32);  // a Windows board's
  EXPECT_EQ(DropFormatOf("nodes/Door.Sys"), DropFormat::kDoorSys);
  EXPECT_EQ(DropFormatOf("DORINFO1.DEF"), DropFormat::kDorinfo);
  EXPECT_EQ(DropFormatOf("dorinfoc.def"), DropFormat::kDorinfo);
  // The character before .DEF stands for the node: 1 and c are taken here, and the table below has
  // B as node 11. 0 stands for no node, so the name is refused.
  EXPECT_EQ(DropFormatOf("DORINFO0.DEF"), std::nullopt);
  EXPECT_EQ(DropFormatOf("DOOR32.SYS.bak"), std::nullopt);
  // With a slash at the end nothing is left after the last separator, so there is no name to
  // match.
  EXPECT_EQ(DropFormatOf("/bbs/DOOR32.SYS/"), std::nullopt);
}

TEST(DropFile, ReadsWhatMatters) {
  struct Case {
    const char* name;
    DropFormat format;
    std::string file_name;
    std::string text;
    // A field that a case leaves out keeps DropInfo's own default. The DOOR.SYS and DORINFO cases
    // give no handle, so they also check that reading leaves the default alone.
    DropInfo want;
  };
  const Case cases[] = {
      {.name = "door32 telnet",
       .format = DropFormat::kDoor32,
       .file_name = "DOOR32.SYS",
       .text = Lines(
           {"2", "7", "115200", "Our Board 1.0", "12", "Ann Caller", "ann", "20", "60", "1", "3"}),
       .want = {.format = DropFormat::kDoor32,
                .connection = Connection::kTelnet,
                .handle = 7,
                .emulation = Emulation::kAnsi,
                .bps = 115200,
                .node = 3,
                .time_left_s = 3600}},
      {.name = "door32 local, LF line ends, max graphics, blanks around fields",
       .format = DropFormat::kDoor32,
       .file_name = "door32.sys",
       .text =
           Lines({" 0 ", "0", "0", "Board", "1", "Sysop", "sysop", "255", "999", "4 ", "12"}, "\n"),
       .want = {.format = DropFormat::kDoor32,
                .connection = Connection::kLocal,
                .handle = -1,
                .emulation = Emulation::kMaxGraphics,
                .bps = 0,
                .node = 12,
                .time_left_s = 999 * 60}},
      {.name = "door32 cut after the handle's speed: emulation and node keep defaults",
       .format = DropFormat::kDoor32,
       .file_name = "DOOR32.SYS",
       .text = Lines({"1", "9", "2400"}),
       .want = {.format = DropFormat::kDoor32,
                .connection = Connection::kSerial,
                .handle = 9,
                .emulation = Emulation::kAnsi,
                .bps = 2400,
                .node = 1,
                .time_left_s = std::nullopt}},
      {.name = "door32 in UTF-8",
       .format = DropFormat::kDoor32,
       .file_name = "DOOR32.SYS",
       .text = Lines({"2", "5", "38400", "B", "1", "A", "a", "1", "1", "5", "2"}) + "\x1a junk",
       .want = {.format = DropFormat::kDoor32,
                .connection = Connection::kTelnet,
                .handle = 5,
                .emulation = Emulation::kAnsiUtf8,
                .bps = 38400,
                .node = 2,
                .time_left_s = 60}},
      {.name = "DOOR.SYS local ANSI",
       .format = DropFormat::kDoorSys,
       .file_name = "DOOR.SYS",
       .text = DoorSys("COM0:", "4", "GR"),
       .want = {.format = DropFormat::kDoorSys,
                .connection = Connection::kLocal,
                .emulation = Emulation::kAnsi,
                .bps = 38400,
                .node = 4,
                .time_left_s = 3600}},
      {.name = "DOOR.SYS serial, no graphics",
       .format = DropFormat::kDoorSys,
       .file_name = "DOOR.SYS",
       .text = DoorSys("COM2", "1", "NG"),
       .want = {.format = DropFormat::kDoorSys,
                .connection = Connection::kSerial,
                .emulation = Emulation::kAscii,
                .bps = 38400,
                .node = 1,
                .time_left_s = 3600}},
      {.name = "DORINFOn.DEF: the node is the name's",
       .format = DropFormat::kDorinfo,
       .file_name = "/bbs/DORINFOB.DEF",
       .text = Lines({"Our Board", "Sy", "Sop", "COM1", "19200 BAUD,N,8,1", "0", "ANN", "CALLER",
                      "Town", "1", "20", "60"}),
       .want = {.format = DropFormat::kDorinfo,
                .connection = Connection::kSerial,
                .emulation = Emulation::kAnsi,
                .bps = 19200,
                .node = 11,
                .time_left_s = 20 * 60}},
  };
  // Each field has its own EXPECT, so one wrong field doesn't hide the others, and the trace names
  // the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name goes in beside the text because a DORINFO file doesn't hold its node number.
    const DropInfo got = ReadDropFile(c.text, c.format, c.file_name);
    EXPECT_EQ(got.format, c.want.format);
    EXPECT_EQ(got.connection, c.want.connection);
    EXPECT_EQ(got.handle, c.want.handle);
    EXPECT_EQ(got.emulation, c.want.emulation);
    EXPECT_EQ(got.bps, c.want.bps);
    EXPECT_EQ(got.node, c.want.node);
    EXPECT_EQ(got.time_left_s, c.want.time_left_s);
  }
}

// A refusal is a DropFileError whose message starts with the name passed in, then tells the line,
// its meaning, the value found and the values allowed.
TEST(DropFile, RefusesWhatMakesNoSenseInOneLine) {
  struct Case {
    const char* name;
    DropFormat format;
    std::string text;
    std::string message;
  };
  // The NUL case gives its length, 7, because a string built from the bare literal would stop at
  // the NUL. The escape case splits its literal after \x9b, since a hex escape takes in every hex
  // digit that follows and would swallow the 2. Handle 1 is within the range 0 to 1048576 but
  // still refused, being a standard stream. LPT1: is quoted without its colon, and FAST as an
  // empty value, because no number stands at its front.
  const Case cases[] = {
      {"door32 connection type 3", DropFormat::kDoor32, Lines({"3", "7", "0"}),
       "node7/drop: line 1 (connection type: 0 local, 1 serial, 2 telnet) is \"3\", not a "
       "number from 0 to 2"},
      {"door32 connection type a word", DropFormat::kDoor32, Lines({"telnet", "7", "0"}),
       "node7/drop: line 1 (connection type: 0 local, 1 serial, 2 telnet) is \"telnet\", not a "
       "number from 0 to 2"},
      {"door32 handle not a number", DropFormat::kDoor32, Lines({"2", "sock7", "0"}),
       "node7/drop: line 2 (connection handle) is \"sock7\", not a number from 0 to 1048576"},
      {"door32 negative handle", DropFormat::kDoor32, Lines({"2", "-1", "0"}),
       "node7/drop: line 2 (connection handle) is \"-1\", not a number from 0 to 1048576"},
      {"door32 handle of a standard stream", DropFormat::kDoor32, Lines({"2", "1", "0"}),
       "node7/drop: line 2 (connection handle) is 1, a standard stream, not a connection's "
       "handle"},
      {"door32 empty", DropFormat::kDoor32, "",
       "node7/drop: has 0 lines; line 1 (connection type: 0 local, 1 serial, 2 telnet) is "
       "missing"},
      {"door32 emulation 9", DropFormat::kDoor32,
       Lines({"2", "7", "0", "B", "1", "A", "a", "1", "1", "9"}),
       "node7/drop: line 10 (emulation) is \"9\", not a number from 0 to 5"},
      {"door32 binary", DropFormat::kDoor32, std::string("2\r\n7\0\r\n", 7),
       "node7/drop: holds NUL bytes: not a drop file"},
      {"door32 huge", DropFormat::kDoor32, std::string(70'000, '1'),
       "node7/drop: is 70000 bytes, too long for a drop file"},
      {"DOOR.SYS short", DropFormat::kDoorSys, Lines({"COM1:", "38400", "8", "1"}),
       "node7/drop: has 4 lines; line 20 (graphics mode) is missing"},
      {"DOOR.SYS node a word", DropFormat::kDoorSys, DoorSys("COM1:", "one", "GR"),
       "node7/drop: line 4 (node number) is \"one\", not a number from 0 to 9999"},
      {"DOOR.SYS no COM port", DropFormat::kDoorSys, DoorSys("LPT1:", "1", "GR"),
       "node7/drop: line 1 (COM port) is \"LPT1\", not COM0-COM255"},
      {"DOOR.SYS graphics unknown, control bytes shown", DropFormat::kDoorSys,
       DoorSys("COM1:", "1", "G\x07R"),
       "node7/drop: line 20 (graphics mode) is \"G\\x07R\", not GR, NG or 7E"},
      {"a C1 control and an escape shown, not sent", DropFormat::kDoor32,
       Lines({"2\x9b"
              "2J\x1b]52;c;eA==\x07",
              "7", "0"}),
       "node7/drop: line 1 (connection type: 0 local, 1 serial, 2 telnet) is "
       "\"2\\x9b2J\\x1b]52;c;eA==\\x07\", not a number from 0 to 2"},
      {"a byte order mark named", DropFormat::kDoor32, "\xEF\xBB\xBF" + Lines({"2", "7", "0"}),
       "node7/drop: begins with a UTF-8 byte order mark (EF BB BF); board software writes drop "
       "files as plain text, without one"},
      {"DORINFO graphics 7", DropFormat::kDorinfo,
       Lines({"B", "S", "S", "COM1", "2400 BAUD,N,8,1", "0", "A", "C", "T", "7"}),
       "node7/drop: line 10 (graphics: 0 ASCII, 1 ANSI, 2 Avatar, 3 UTF-8) is \"7\", not a "
       "number from 0 to 3"},
      {"DORINFO speed a word", DropFormat::kDorinfo,
       Lines({"B", "S", "S", "COM1", "FAST", "0", "A", "C", "T", "1"}),
       "node7/drop: line 5 (line speed) is \"\", not a number from 0 to 100000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Returning at all is the failure here. An exception of another type isn't caught, and
    // GoogleTest then fails the test.
    try {
      // The format is given outright, so the name needn't be one that DropFormatOf knows.
      ReadDropFile(c.text, c.format, "node7/drop");
      ADD_FAILURE() << "taken";
    } catch (const DropFileError& error) {
      // The whole text is compared, so any change of wording in the reader has to be made in the
      // table too.
      EXPECT_EQ(error.what(), c.message);
      // This holds apart from the table: a line break copied into an expected message would pass
      // the comparison above but fail here.
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

}  // namespace
