// The show's stops: too little heap for the screen copy, a temporary file that cannot be
// made, a program file too short for its module, a failed delete at the end, and a disk
// too full for the module, which is no stop at all.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "screen/unscramble.h"
#include "show/embedded_module.h"
#include "show/program.h"
#include "show/stored_texts.h"
#include "tests/program/program_harness.h"

namespace {

using program_test::DecodePasses;
using program_test::FromTable;
using program_test::ModuleBytes;
using program_test::ProgramFile;
using program_test::ReadBytes;
using program_test::SameBytes;
using program_test::ShowRecorder;
using program_test::StandardProgramFile;
using program_test::WriteBytes;

// Runs the whole program on a virtual PC with a fault or limit arranged beforehand, then judges
// the end by exit code, screen, palette, cursor shape, wait count and what is left of tempmod.mod.
// Early stops share one helper, which compares the machine with the same UserScreen that
// StopConfig put there. Later endings are told apart by their wait totals. Faults and typed keys
// must be in place before Run, and so must the recorder. The disk-limit runs happen in a child
// process that reports through a pipe.
constexpr int kColumn = 7;
constexpr int kRow = 9;
constexpr CursorShape kHidden{.start_line = 14, .end_line = 0};

std::vector<ScreenCell> UserScreen() {
  std::vector<ScreenCell> cells;
  // 25 rows of 80 cells cycle through 23 letters, 'A' to 'W'; as 80 is no multiple of 23, each row
  // starts 11 letters further on, and a scrolled screen cannot pass for the original.
  for (int i = 0; i < 2000; ++i) {
    cells.push_back(ScreenCell{static_cast<uint8_t>('A' + i % 23), 0x07});
  }
  // Index (9 - 1) * 80 + 7 - 1 = 646 is the cell under the cursor, the only one with 0x1F, so the
  // report's attribute shows where it was taken from.
  cells[(kRow - 1) * 80 + kColumn - 1].attribute = 0x1F;
  return cells;
}

MachineConfig StopConfig() {
  MachineConfig config;
  config.program_path = StandardProgramFile();
  config.cursor_column = kColumn;
  config.cursor_row = kRow;
  config.screen = UserScreen();
  return config;
}

// The program stopped before the show changed anything: the report (or message) at the
// cursor in the start attribute, every other cell as it was, the cursor shape hidden, the
// start-up reference palette the only DAC writes, and no wait made.
void ExpectStoppedBeforeTheShow(const TestPc& pc,
                                const ShowRecorder& recorder,
                                const std::string& line) {
  const Machine& m = pc.machine;
  const std::vector<ScreenCell> start = UserScreen();
  const std::string row = RowText(m, kRow);
  EXPECT_EQ(row.substr(kColumn - 1, line.size()), line);
  EXPECT_EQ(RowAttributes(m, kRow).substr(kColumn - 1, line.size()),
            std::string(line.size(), '\x1F'));
  for (int r = 1; r <= 25; ++r) {
    for (int column = 1; column <= 80; ++column) {
      const bool report =
          r == kRow && column >= kColumn && column < kColumn + static_cast<int>(line.size());
      if (!report) {
        // A failed ASSERT here leaves only this helper; the test that called it goes on.
        ASSERT_EQ(m.CellAt(column, r), start[(r - 1) * 80 + column - 1])
            << "column " << column << ", row " << r;
      }
    }
  }
  EXPECT_EQ(m.console.CursorColumn(), 1) << "a line end follows";
  // Row 9 is far from the bottom, so the line end moves the cursor without scrolling, which the
  // cell comparison above relies on.
  EXPECT_EQ(m.console.CursorRow(), kRow + 1);
  EXPECT_EQ(m.bios.Cursor(), kHidden);
  const auto passes = DecodePasses(m.port_trace.writes);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_TRUE(SameBytes(passes[0], FromTable(ReferencePalette)));
  EXPECT_EQ(recorder.Waits(), 0);
  EXPECT_FALSE(m.player.Playing());
}

TEST(ShowStops, WithItsOwnMessageWhenTheHeapIsShortOfTheScreenCopy) {
  MachineConfig config = StopConfig();
  config.dos_free_bytes = 7999;
  TestPc pc(config);
  ShowRecorder recorder(pc.machine, {});
  ASSERT_EQ(pc.machine.Run(&ProgramMain), 1);
  ExpectStoppedBeforeTheShow(pc, recorder, "Can't allocate memory for screen image");
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
}

TEST(ShowStops, NotWhenTheHeapHoldsExactlyTheScreenCopy) {
  MachineConfig config = StopConfig();
  config.dos_free_bytes = 8000;  // all of it the heap's: none left for the music
  TestPc pc(config);
  // Waiting in the buffer from the start, the key ends the message after a single scroller frame.
  pc.machine.keyboard.Type(0x1C0D);
  ShowRecorder recorder(pc.machine, {});
  ASSERT_EQ(pc.machine.Run(&ProgramMain), 0);
  // First fade-out 63, strobe 100 passes of 6, one scroller frame, wipe 40, second fade-out 63,
  // fade-in 63: 830 waits in all.
  EXPECT_EQ(recorder.Waits(), 63 + 600 + 1 + 40 + 63 + 63);
  EXPECT_EQ(pc.machine.bios.Cursor(), (CursorShape{.start_line = 6, .end_line = 7}));
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
}

// Creation refused: the run-time's report, exit code 5, and nothing of the show.
TEST(ShowStops, WhenTheTemporaryFileCannotBeCreated) {
  struct Case {
    const char* name;
    std::function<void(TestPc&)> arrange;
    std::function<void(TestPc&)> check;
  };
  const std::vector<uint8_t> victim_bytes = {'k', 'e', 'e', 'p'};
  const Case cases[] = {
      {.name = "a directory of that name",
       .arrange = [](TestPc& pc) { std::filesystem::create_directory(pc.PathOf("tempmod.mod")); },
       .check =
           [](TestPc& pc) {
             EXPECT_TRUE(std::filesystem::is_directory(pc.PathOf("tempmod.mod")));
           }},
      {.name = "a link of that name to another file",
       .arrange =
           [&](TestPc& pc) {
             // The victim gets known contents first: a create that followed the link would empty
             // it, and the check would see that.
             WriteBytes(pc.PathOf("victim"), victim_bytes);
             std::filesystem::create_symlink(pc.PathOf("victim"), pc.PathOf("tempmod.mod"));
           },
       .check =
           [&](TestPc& pc) {
             EXPECT_EQ(ReadBytes(pc.PathOf("victim")), victim_bytes) << "the link's target";
             EXPECT_TRUE(std::filesystem::is_symlink(pc.PathOf("tempmod.mod")));
           }},
      {.name = "a hard link of that name to another file",
       .arrange =
           [&](TestPc& pc) {
             WriteBytes(pc.PathOf("victim"), victim_bytes);
             std::filesystem::create_hard_link(pc.PathOf("victim"), pc.PathOf("tempmod.mod"));
           },
       .check =
           [&](TestPc& pc) {
             EXPECT_EQ(ReadBytes(pc.PathOf("victim")), victim_bytes) << "the other name's file";
           }},
      {.name = "a read-only file of that name",
       .arrange =
           [&](TestPc& pc) {
             WriteBytes(pc.PathOf("tempmod.mod"), victim_bytes);
             std::filesystem::permissions(pc.PathOf("tempmod.mod"),
                                          std::filesystem::perms::owner_read);
           },
       .check = [&](TestPc& pc) { EXPECT_EQ(ReadBytes(pc.PathOf("tempmod.mod")), victim_bytes); }},
      {.name = "a read-only directory",
       .arrange = [](TestPc& pc) { pc.machine.files.FailOperation(DosOperation::kCreate, 5); },
       .check =
           [](TestPc& pc) { EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc(StopConfig());
    c.arrange(pc);
    ShowRecorder recorder(pc.machine, {});
    ASSERT_EQ(pc.machine.Run(&ProgramMain), 5);
    // 21 characters of fixed text, nine in the middle that no check spells out, and a full stop
    // make 31. The report is handed on as read, so the helper knows which cells it may cover.
    const std::string report = RowText(pc.machine, kRow).substr(kColumn - 1, 31);
    EXPECT_EQ(report.substr(0, 21), "Runtime error 005 at ");
    EXPECT_EQ(report.back(), '.');
    ExpectStoppedBeforeTheShow(pc, recorder, report);
    c.check(pc);
  }
}

TEST(ShowStops, WhenTheProgramFileIsShorterThanItsModule) {
  std::vector<uint8_t> short_module = ModuleBytes();
  // One missing byte at the end is enough to turn the read into error 100.
  short_module.pop_back();
  MachineConfig config = StopConfig();
  config.program_path = ProgramFile("truncated.exe", 0, short_module);
  TestPc pc(config);
  ShowRecorder recorder(pc.machine, {});
  ASSERT_EQ(pc.machine.Run(&ProgramMain), 100);
  const std::string report = RowText(pc.machine, kRow).substr(kColumn - 1, 31);
  EXPECT_EQ(report.substr(0, 21), "Runtime error 100 at ");
  ExpectStoppedBeforeTheShow(pc, recorder, report);
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
}

// A failed delete comes after the closing line: the screen is back, but the palette stays
// black and the cursor hidden.
TEST(ShowStops, WhenTheTemporaryFileCannotBeDeleted) {
  TestPc pc(StopConfig());
  Machine& m = pc.machine;
  m.files.FailOperation(DosOperation::kDelete, 5);
  m.keyboard.Type(0x1C0D);
  ShowRecorder recorder(m, {});
  ASSERT_EQ(m.Run(&ProgramMain), 5);
  const ShortString closing = Unscramble(kClosingLine);
  const std::string closing_text(reinterpret_cast<const char*>(closing.Data()), 37);
  EXPECT_EQ(RowText(m, kRow).substr(kColumn - 1, 37), closing_text);
  EXPECT_EQ(RowText(m, kRow + 1).substr(0, 21), "Runtime error 005 at ");
  // Register 0 is left out because the show does not write it.
  for (int r = 1; r <= 64; ++r) {
    ASSERT_EQ(m.dac.Register(r), DacColour{}) << "register " << r;
  }
  EXPECT_EQ(m.bios.Cursor(), kHidden);
  EXPECT_TRUE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
  // The total stops at 767, 63 short of a complete show.
  EXPECT_EQ(recorder.Waits(), 63 + 600 + 1 + 40 + 63) << "no fade-in";
}

// Another show in the same directory that ends first deletes the shared file: this show
// still ends as a complete show, and leaves alone a file that a third has made since.
TEST(Show, EndsCompleteWhenAnotherShowHasDeletedTheTemporaryFile) {
  for (const bool remade : {false, true}) {
    SCOPED_TRACE(remade ? "a third show has made it again" : "gone");
    TestPc pc(StopConfig());
    Machine& m = pc.machine;
    m.keyboard.Type(0x1C0D);
    ShowRecorder recorder(m, {});
    recorder.on_wait = [&](const program_test::WaitFrame&) {
      // 664 waits cover the first fade-out, strobe and message, and the wipe ends at 704, so 700
      // falls inside the wipe, with the music still on. Equality makes this happen once.
      if (recorder.Frames().size() == 700) {
        // Read before the removal, since the bytes are needed to make the file again.
        const std::vector<uint8_t> module = ReadBytes(pc.PathOf("tempmod.mod"));
        std::filesystem::remove(pc.PathOf("tempmod.mod"));
        if (remade) {
          WriteBytes(pc.PathOf("tempmod.mod"), module);
        }
      }
    };
    ASSERT_EQ(m.Run(&ProgramMain), 0);
    EXPECT_EQ(RowText(m, kRow + 1).find("Runtime error"), std::string::npos);
    EXPECT_EQ(m.dac.Register(7), (DacColour{42, 42, 42})) << "faded in";
    EXPECT_EQ(m.bios.Cursor(), (CursorShape{.start_line = 6, .end_line = 7}));
    EXPECT_EQ(std::filesystem::exists(pc.PathOf("tempmod.mod")), remade);
    EXPECT_EQ(recorder.Waits(), 63 + 600 + 1 + 40 + 63 + 63);
  }
}

// What a show run in a child process under a file-size limit reports back.
struct LimitedShow {
  // The child sends this struct as raw bytes, so it may hold plain values only, no strings or
  // pointers. An exit code of -1, no waits, a file left and a report on screen are values the test
  // rejects, so a child that sends nothing cannot pass.
  int exit_code = -1;
  int waits = 0;
  bool ever_playing = false;
  bool module_file_left = true;
  bool report_on_screen = true;
  long module_file_bytes = -1;  // as it stood during the show
};

LimitedShow RunUnderFileSizeLimit(rlim_t limit_bytes) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  // Fetched before the fork, so that whatever files this needs are not written under the limit.
  const std::filesystem::path program = StandardProgramFile();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // The limit holds for the whole process, and an ordinary process cannot raise a lowered hard
    // limit again, so it is set only in the child.
    const rlimit limit{.rlim_cur = limit_bytes, .rlim_max = limit_bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    LimitedShow result;
    {
      // The inner block lets the recorder and the machine be destroyed before _exit, which runs no
      // destructors.
      MachineConfig config;
      config.program_path = program;
      TestPc pc(config);
      pc.machine.keyboard.Type(0x1C0D);
      ShowRecorder recorder(pc.machine, {});
      recorder.on_wait = [&](const program_test::WaitFrame& frame) {
        result.ever_playing = result.ever_playing || frame.playing;
        if (recorder.Frames().size() == 1) {
          std::error_code error;
          // With an error code passed in, a missing file gives -1 here instead of an exception in
          // the child.
          const auto bytes = std::filesystem::file_size(pc.PathOf("tempmod.mod"), error);
          result.module_file_bytes = error ? -1 : static_cast<long>(bytes);
        }
      };
      result.exit_code = pc.machine.Run(&ProgramMain);
      result.waits = recorder.Waits();
      result.module_file_left = std::filesystem::exists(pc.PathOf("tempmod.mod"));
      result.report_on_screen = false;
      for (int row = 1; row <= 25; ++row) {
        result.report_on_screen =
            result.report_on_screen ||
            RowText(pc.machine, row).find("Runtime error") != std::string::npos;
      }
    }
    // _exit skips the exit handlers and stream buffers copied from the parent, so the child does
    // not act as a second test program; its status says whether the whole struct was written.
    const ssize_t written = ::write(pipe_ends[1], &result, sizeof result);
    ::_exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  LimitedShow result;
  // The read waits for the child's bytes. As the parent has closed its own write end, a child that
  // dies early gives end of file and a short count instead of a hang.
  const ssize_t got = ::read(pipe_ends[0], &result, sizeof result);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not finish";
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof result));
  return result;
}

TEST(ShowOnAFullDisk, RunsWithoutAnErrorAndWithoutMusicWhenTheModuleIsCutShort) {
  // Cut before the header, inside the patterns, and inside the last sample: each time a
  // short copy, no error, no music, the file deleted.
  for (const rlim_t limit_bytes : {rlim_t{0}, rlim_t{1000}, rlim_t{10000}, rlim_t{39079}}) {
    SCOPED_TRACE(limit_bytes);
    const LimitedShow show = RunUnderFileSizeLimit(limit_bytes);
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_EQ(show.waits, 63 + 600 + 1 + 40 + 63 + 63) << "the whole show";
    // With a limit of 0 this asks for an existing, empty file, not the -1 of a missing one:
    // creation still works.
    EXPECT_EQ(show.module_file_bytes, static_cast<long>(limit_bytes)) << "the copy stops short";
    EXPECT_FALSE(show.ever_playing) << "the player found no whole module to play";
    EXPECT_FALSE(show.module_file_left);
    EXPECT_FALSE(show.report_on_screen);
  }
}

}  // namespace
