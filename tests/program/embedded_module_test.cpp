// The music's side of the program: the device the environment picks, the copy of the
// module out of the program file, and what goes to the player.

#include "show/embedded_module.h"
#include "show/board_block.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "show/program.h"
#include "tests/program/program_harness.h"

namespace {

using program_test::ModuleBytes;
using program_test::ProgramFile;
using program_test::ReadBytes;
using program_test::RunPiece;
using program_test::StandardProgramFile;
using program_test::WriteBytes;

// Device 7 needs nothing more than a value of at least one character under the exact name: "0",
// "no" and a single blank all count, because the text is not interpreted. An absent variable and
// an empty one both give 0. The two near-miss names, one with a letter added behind and one with a
// letter in front, show that the whole name has to match.
TEST(SelectSoundDevice, AnyValueOfTheUpperCaseVariableChoosesTheSoundBlaster) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    uint16_t device;
  };
  const Case cases[] = {
      {.name = "absent", .environment = {"PATH=C:\\DOS", "PROMPT=$P$G"}, .device = 0},
      {.name = "empty", .environment = {"BLASTER="}, .device = 0},
      {.name = "a usual setting", .environment = {"BLASTER=A220 I5 D1 T4"}, .device = 7},
      {.name = "zero", .environment = {"BLASTER=0"}, .device = 7},
      {.name = "the word no", .environment = {"BLASTER=no"}, .device = 7},
      {.name = "a single blank", .environment = {"BLASTER= "}, .device = 7},
      {.name = "lower-case name is not found", .environment = {"blaster=A220"}, .device = 0},
      {.name = "a longer name is another variable",
       .environment = {"BLASTERX=A220", "XBLASTER=1"},
       .device = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig config;
    config.environment = c.environment;
    TestPc pc(config);
    // Starts at a number no case expects, so a run that never stored a device cannot pass as
    // device 0.
    uint16_t device = 99;
    ASSERT_EQ(RunPiece(pc.machine,
                       [&] {
                         SelectSoundDevice();
                         device = SoundDevice();
                       }),
              0);
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(RowText(pc.machine, 1), std::string(80, ' ')) << "no screen output";
  }
}

// The module is found by counting back from the end of the program file, so the size of the image
// in front of it varies while the expected copy stays the same. The cases with an old temporary
// file also show that a beginning of the module, or the whole of it, does not stop the create.
TEST(ExtractModule, CopiesTheLastBytesOfTheProgramFileWhateverLiesBeforeThem) {
  const std::vector<uint8_t> module = ModuleBytes();
  // 5 * 2048 + 100 is 10340 bytes, so this left-over ends inside a 2048-byte stretch and not on a
  // boundary.
  const std::vector<uint8_t> cut_short(module.begin(), module.begin() + 5 * 2048 + 100);
  struct Case {
    const char* name;
    size_t image_bytes;
    std::vector<uint8_t> old_temporary;  // empty: none there
  };
  // With no image bytes the module starts at offset 0. With 70001 it starts at an odd offset
  // beyond 65535, which a 16-bit file position could not hold.
  const Case cases[] = {
      {.name = "the usual executable", .image_bytes = 25328, .old_temporary = {}},
      {.name = "a file that is only the module", .image_bytes = 0, .old_temporary = {}},
      {.name = "a left-over cut short is filled to the module",
       .image_bytes = 70001,
       .old_temporary = cut_short},
      {.name = "a whole left-over is written again", .image_bytes = 100, .old_temporary = module},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig config;
    config.program_path = ProgramFile("extract.exe", c.image_bytes, module);
    TestPc pc(config);
    // An empty vector stands for no file here, so this table cannot express a left-over of zero
    // bytes; WritesOverOnlyABeginningOfItsOwnModule covers that one.
    if (!c.old_temporary.empty()) {
      WriteBytes(pc.PathOf("tempmod.mod"), c.old_temporary);
    }
    ASSERT_EQ(RunPiece(pc.machine, [] { ExtractModule(); }), 0);
    // Compares the complete files, so bytes missing at the end, or old ones left after the module,
    // fail as well as wrong contents.
    EXPECT_EQ(ReadBytes(pc.PathOf("tempmod.mod")), module);
    EXPECT_EQ(pc.machine.files.OpenHandles(), 0) << "both files closed";
  }
}

// A file of that name that no run of the program left is the user's: the create stops the
// program before anything of it changes.
TEST(ExtractModule, StopsAtTheCreateBeforeWritingOverTheUsersOwnFile) {
  // One file is 5 bytes and the other 100000, so the refusal is tried on a user's file both far
  // shorter than the module and of a size past 65535.
  for (const std::vector<uint8_t>& users :
       {std::vector<uint8_t>{'d', 'a', 't', 'a', '\n'}, std::vector<uint8_t>(100000, 0xEE)}) {
    MachineConfig config;
    config.program_path = ProgramFile("extract.exe", 25328, ModuleBytes());
    TestPc pc(config);
    WriteBytes(pc.PathOf("tempmod.mod"), users);
    // The refusal arrives as an ordinary runtime error: the exit code is the DOS error, and the
    // report on the screen gives the same number in three decimal digits, followed by the place of
    // the create.
    ASSERT_EQ(RunPiece(pc.machine, [] { ExtractModule(); }), DosError::kFileExists);
    EXPECT_EQ(RowText(pc.machine, 1).substr(0, 30), "Runtime error 080 at 0002:00BD");
    EXPECT_EQ(ReadBytes(pc.PathOf("tempmod.mod")), users);
    EXPECT_EQ(pc.machine.files.OpenHandles(), 1) << "the program file, as the stop left it";
  }
}

// Where the program's own check draws the line: a beginning of its module (nothing at all
// included) is a left-over and is written again; a file that differs anywhere or goes on
// past the module is the user's and stops the program at the create, left as it was.
TEST(ExtractModule, WritesOverOnlyABeginningOfItsOwnModule) {
  const std::vector<uint8_t> module = ModuleBytes();
  // The first 2000 bytes agree with the module and so do the 999 after the changed one. A check of
  // the length or of the opening bytes alone would take this file for a left-over.
  std::vector<uint8_t> one_byte_differs(module.begin(), module.begin() + 3000);
  one_byte_differs[2000] ^= 1;
  // Every byte of the module matches and one more follows, so a comparison that stops at the
  // module's length would miss that the file is the user's.
  std::vector<uint8_t> longer = module;
  longer.push_back('x');
  struct Case {
    const char* name;
    std::vector<uint8_t> before;
    // True when the file must survive untouched and the run must stop; false when it must be
    // replaced by the whole module.
    bool users;
  };
  const Case cases[] = {
      {.name = "empty", .before = {}, .users = false},
      {.name = "a header cut short",
       .before = std::vector<uint8_t>(module.begin(), module.begin() + 500),
       .users = false},
      {.name = "one byte differs", .before = one_byte_differs, .users = true},
      {.name = "longer than the module", .before = longer, .users = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig config;
    config.program_path = ProgramFile("extract.exe", 25328, module);
    TestPc pc(config);
    WriteBytes(pc.PathOf("tempmod.mod"), c.before);
    // The exit code is kept and not asserted at once, because the right value depends on whose
    // file the case put there.
    const int exit_code = RunPiece(pc.machine, [] { ExtractModule(); });
    if (c.users) {
      EXPECT_EQ(exit_code, DosError::kFileExists);
      EXPECT_EQ(RowText(pc.machine, 1).substr(0, 30), "Runtime error 080 at 0002:00BD");
      EXPECT_EQ(ReadBytes(pc.PathOf("tempmod.mod")), c.before);
    } else {
      EXPECT_EQ(exit_code, 0);
      EXPECT_EQ(ReadBytes(pc.PathOf("tempmod.mod")), module);
      EXPECT_EQ(pc.machine.files.OpenHandles(), 0);
    }
  }
}

TEST(ExtractModule, ReadsAReadOnlyProgramFile) {
  const std::filesystem::path program = ProgramFile("read-only.exe", 100, ModuleBytes());
  // This call replaces the permissions, so no write bit remains for owner, group or others and the
  // extraction has to manage with read access.
  std::filesystem::permissions(program, std::filesystem::perms::owner_read |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
  MachineConfig config;
  config.program_path = program;
  TestPc pc(config);
  ASSERT_EQ(RunPiece(pc.machine, [] { ExtractModule(); }), 0);
  EXPECT_EQ(ReadBytes(pc.PathOf("tempmod.mod")), ModuleBytes());
}

// Each checked call stops the program with its own error number and names its own place;
// the same call made again names the same place.
TEST(ExtractModule, EveryFileOperationIsCheckedWhereItIsMade) {
  // `nth` counts calls of that one operation, so close 1 and close 2 are different places in the
  // program, while read 1 and read 21 are the same place reached again. `call` is therefore the
  // key for comparing places, not the operation.
  struct Case {
    const char* call;
    DosOperation operation;
    int nth;
    uint16_t error;
    bool temporary_left;
  };
  // The create divides the table: a failure up to and including it leaves no temporary file, and a
  // failure after it leaves the file behind, since the stop does not clean up. The order of the
  // closes matters too: the program file is closed first, then the module file.
  const Case cases[] = {
      {.call = "open program",
       .operation = DosOperation::kOpen,
       .nth = 1,
       .error = 2,
       .temporary_left = false},
      {.call = "size",
       .operation = DosOperation::kFileSize,
       .nth = 1,
       .error = 6,
       .temporary_left = false},
      {.call = "seek",
       .operation = DosOperation::kSeek,
       .nth = 1,
       .error = 25,
       .temporary_left = false},
      {.call = "create",
       .operation = DosOperation::kCreate,
       .nth = 1,
       .error = 5,
       .temporary_left = false},
      {.call = "read",
       .operation = DosOperation::kRead,
       .nth = 1,
       .error = 100,
       .temporary_left = true},
      {.call = "read",
       .operation = DosOperation::kRead,
       .nth = 21,
       .error = 30,
       .temporary_left = true},  // the read that finds the end
      {.call = "write",
       .operation = DosOperation::kWrite,
       .nth = 7,
       .error = 101,
       .temporary_left = true},
      {.call = "close program",
       .operation = DosOperation::kClose,
       .nth = 1,
       .error = 6,
       .temporary_left = true},
      {.call = "close module file",
       .operation = DosOperation::kClose,
       .nth = 2,
       .error = 162,
       .temporary_left = true},
  };
  // These outlive the loop because the places are compared between cases: the map remembers the
  // place first reported for a call, and the set holds the places already taken by different
  // calls.
  std::map<std::string, std::string> place_of_call;
  std::set<std::string> places;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + ", call " + std::to_string(c.nth));
    MachineConfig config;
    config.program_path = StandardProgramFile();
    // The report is expected on the cursor's row, so a row other than the first shows that it
    // follows the cursor.
    config.cursor_row = 3;
    TestPc pc(config);
    // Has to be set before the piece runs, since the count of calls starts with the extraction's
    // own.
    pc.machine.files.FailOperation(c.operation, c.error, c.nth);
    ASSERT_EQ(RunPiece(pc.machine, [] { ExtractModule(); }), c.error & 0xFF);
    const std::string report = RowText(pc.machine, 3);
    char prefix[32];
    // The number is padded to three digits, which fixes the columns: error 2 gives "Runtime error
    // 002 at ", 21 characters, then 9 for the place, such as 0002:00BD, and the full stop at index
    // 30.
    std::snprintf(prefix, sizeof prefix, "Runtime error %03u at ", c.error);
    ASSERT_EQ(report.substr(0, 21), prefix);
    const std::string place = report.substr(21, 9);
    EXPECT_EQ(report.substr(30, 1), ".");
    // emplace leaves an existing entry alone and returns it. The first "read" case stores its
    // place and must find it unused; the second gets that stored place back and must match it.
    const auto [known, first_time] = place_of_call.emplace(c.call, place);
    if (first_time) {
      EXPECT_TRUE(places.insert(place).second) << "place " << place << " is another call's";
    } else {
      EXPECT_EQ(place, known->second) << "the same call names the same place";
    }
    EXPECT_EQ(std::filesystem::exists(pc.PathOf("tempmod.mod")), c.temporary_left);
  }
}

TEST(ExtractModule, AProgramFileShorterThanTheModuleStopsBeforeCreatingAnything) {
  // Nothing at all, a single byte, and one byte too few, the nearest miss. The last would get
  // through a check that was off by one.
  for (size_t bytes : {size_t{0}, size_t{1}, static_cast<size_t>(kBoard.ModuleLength() - 1)}) {
    SCOPED_TRACE(bytes);
    std::vector<uint8_t> module = ModuleBytes();
    module.resize(bytes);
    MachineConfig config;
    config.program_path = ProgramFile("short.exe", 0, module);
    // No image bytes are added, so the file's whole size is `bytes`. The cut module is its
    // beginning, which shows that matching contents do not make up for a short file.
    config.cursor_row = 4;
    TestPc pc(config);
    ASSERT_EQ(RunPiece(pc.machine, [] { ExtractModule(); }), 100);
    EXPECT_EQ(RowText(pc.machine, 4).substr(0, 21), "Runtime error 100 at ");
    EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
  }
}

// The calls run in the order the music needs: the device is chosen before the player is set up,
// and the temporary file exists before StartMusic loads it. Playing state and free memory are
// noted inside the piece, because StopMusic ends the one and gives back the other before the
// checks run.
TEST(StartMusic, PlaysTheTemporaryFileAtFullVolumeUntilStopped) {
  MachineConfig config;
  config.program_path = StandardProgramFile();
  TestPc pc(config);
  const std::filesystem::path capture = pc.directory / "capture.wav";
  pc.machine.player.SetCapture(capture);
  Machine& m = pc.machine;
  bool playing_after_start = false;
  uint32_t free_before_start = 0;
  uint32_t free_while_playing = 0;
  ASSERT_EQ(RunPiece(m,
                     [&] {
                       SelectSoundDevice();
                       PlayerInit();
                       ExtractModule();
                       // Taken after PlayerInit and ExtractModule, so the difference measured
                       // below is what StartMusic alone takes.
                       free_before_start = m.dos_memory.FreeBytes();
                       StartMusic();
                       playing_after_start = m.player.Playing();
                       free_while_playing = m.dos_memory.FreeBytes();
                       console::Wait(500);
                       StopMusic();
                     }),
            0);
  EXPECT_TRUE(playing_after_start);
  EXPECT_FALSE(m.player.Playing());
  EXPECT_EQ(m.player.Device(), Player::kDevicePcSpeaker);
  EXPECT_EQ(m.player.Volumes(), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(free_while_playing, free_before_start - kBoard.ModuleLength()) << "the module's memory";
  EXPECT_EQ(m.dos_memory.FreeBytes(), free_before_start) << "given back";
  const std::vector<uint8_t> wav = ReadBytes(capture);
  ASSERT_GE(wav.size(), 44u);
  // Bytes 24 to 27 of a WAV header hold the sample rate, lowest byte first. The top byte is
  // widened to unsigned before its shift, so it cannot run into the sign bit of an int.
  const uint32_t rate_hz =
      wav[24] | wav[25] << 8 | wav[26] << 16 | static_cast<uint32_t>(wav[27]) << 24;
  EXPECT_EQ(rate_hz, 11000u);
  // The 44 bytes taken off are the header. Waiting 500 ms at 11000 samples a second gives 5500
  // samples, and the file must hold 5500 bytes of them: one byte a sample, with nothing recorded
  // after the stop.
  EXPECT_EQ(wav.size() - 44, 11000u / 2) << "half a second of samples";
}

TEST(RemoveModuleFile, DeletesTheTemporaryFileAndStopsWhenItCannot) {
  TestPc pc;
  // Three bytes that are no module are enough, as the removal goes by the file's name and does not
  // look at its contents.
  WriteBytes(pc.PathOf("tempmod.mod"), {1, 2, 3});
  ASSERT_EQ(RunPiece(pc.machine, [] { RemoveModuleFile(); }), 0);
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
  // Gone already: file not found.
  EXPECT_EQ(RunPiece(pc.machine, [] { RemoveModuleFile(); }), 2);
  EXPECT_NE(RowText(pc.machine, 1).find("Runtime error 002 at "), std::string::npos);
}

}  // namespace
