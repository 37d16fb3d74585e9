// bbsad-make's refusals as a sysop meets them: one line naming the file and the reason, a
// non-zero exit, and nothing written where the advert would have gone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/sauce.h"
#include "tests/board/make_tool.h"
#include "tests/support/signal_at_write.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTestBoard = BBSAD_TEST_BOARD;

void WriteText(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string FileText(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path, kProgramFileLimit, "a test file");
  return std::string(bytes.begin(), bytes.end());
}

TEST(MakeRefusal, EachRefusalIsOneLineAndLeavesNoOutput) {
  const std::string module = FileText(kTestBoard / "music.mod");
  const std::string bbsad = FileText(BBSAD_BUILT_PROGRAM);
  std::string fifteen = module.substr(0, 600);  // no signature where 31 instruments have one
  fifteen.resize(2000, '\0');
  std::string xm = "Extended Module: tide";
  xm.resize(400, '\0');
  std::string xbin_small_font = std::string("XBIN\x1A\x01\x00\x01\x00\x0E\x02", 11);
  xbin_small_font += std::string(256 * 14, '\0') + "A\x07";

  struct Case {
    const char* name = "";
    // Changes to the copy of the test board in `board`; `out` is the output folder.
    std::function<void(const fs::path& board)> change = {};
    std::vector<std::string> extra = {};  // arguments after BOARD -o OUT
    std::string line;                     // %B the board folder, %O the output folder
    int status = 1;
    std::string output_name = "advert";
  };
  const Case cases[] = {
      {.name = "XB art with an 8x14 font",
       .change =
           [&](const fs::path& b) {
             fs::remove(b / "advert.ans");
             WriteText(b / "advert.xb", xbin_small_font);
           },
       .line = "%B/advert.xb: the XBin art's font is 8x14; the show's 25 rows take an 8x16 font "
               "only"},
      {.name = "an XM module",
       .change = [&](const fs::path& b) { WriteText(b / "music.mod", xm); },
       .line = "%B/music.mod: an XM module; the player plays 31-instrument four-channel modules"},
      {.name = "a 15-instrument module",
       .change = [&](const fs::path& b) { WriteText(b / "music.mod", fifteen); },
       .line = "%B/music.mod: no 31-instrument signature (M.K., M!K!, FLT4 or 4CHN) at offset "
               "1080; an old 15-instrument module, or not a module at all"},
      {.name = "a truncated module",
       .change =
           [&](const fs::path& b) {
             WriteText(b / "music.mod", module.substr(0, module.size() - 10));
           },
       .line = "%B/music.mod: truncated: its header promises " + std::to_string(module.size()) +
               " bytes (1 patterns and 32 bytes of samples), the file holds " +
               std::to_string(module.size() - 10)},
      {.name = "a character with no CP437 form",
       .change =
           [&](const fs::path& b) {
             WriteText(b / "texts.txt", "# prices\nmessage: only 5\u20ac a year\nclosing: bye\n");
           },
       .line = "%B/texts.txt: line 2, column 16: the character '\u20ac' (U+20AC) has no form in "
               "code page 437"},
      {.name = "a closing line given that CP437 cannot hold",
       .extra = {"--closing", "\u00bfQu\u00e9 tal? \U0001F30A"},
       .line = "--closing: column 11: the character '\U0001F30A' (U+1F30A) has no form in code "
               "page 437"},
      {.name = "no advert",
       .change = [&](const fs::path& b) { fs::remove(b / "advert.ans"); },
       .line = "%B: no advert.ans, advert.bin or advert.xb in the board folder"},
      {.name = "two adverts",
       .change = [&](const fs::path& b) { fs::copy_file(b / "advert.ans", b / "advert.bin"); },
       .line = "%B: more than one advert (advert.ans, advert.bin)"},
      {.name = "rows past the art",
       .extra = {"--rows-from", "30"},
       .line = "%B/advert.ans: --rows-from 30 is outside the art's 24 rows"},
      {.name = "a program without a board block",
       .change = [&](const fs::path& b) { WriteText(b / "not-bbsad", "#!/bin/sh\n"); },
       .extra = {"--program", "%B/not-bbsad"},
       .line = "%B/not-bbsad: no board block; not a bbsad program"},
      {.name = "a program that lost its module",
       .change =
           [&](const fs::path& b) {
             const std::size_t block = FindBlock(
                 std::span(reinterpret_cast<const uint8_t*>(bbsad.data()), bbsad.size()), "bbsad");
             WriteText(b / "cut-bbsad", bbsad.substr(0, block + board_block::kBytes + 100));
           },
       .extra = {"--program", "%B/cut-bbsad"},
       .line = "%B/cut-bbsad: shorter than its board block says it is (no module at its end)"},
      {.name = "a program as the linker made it, given as one with its module",
       .change =
           [&](const fs::path& b) {
             WriteText(b / "bare-bbsad", bbsad.substr(0, bbsad.size() - 39080));
           },
       .extra = {"--program", "%B/bare-bbsad"},
       .line = "%B/bare-bbsad: does not end with its module (stripped or cut short; a program "
               "as the linker made it is given to bbsad-make with --image)"},
      {.name = "an output folder that does not exist",
       .line = "%O/missing/advert: cannot be written (No such file or directory)",
       .output_name = "missing/advert"},
      {.name = "an output that is a folder",
       .change = [&](const fs::path&) {},
       .line = "%O/taken: a directory; the output must be a regular file or a new name",
       .output_name = "taken"},
      // Files that never end are refused before a byte of them is read.
      {.name = "a module that is /dev/zero",
       .change =
           [&](const fs::path& b) {
             fs::remove(b / "music.mod");
             fs::create_symlink("/dev/zero", b / "music.mod");
           },
       .line = "%B/music.mod: a character device, not a regular file"},
      {.name = "a module that is a FIFO",
       .change =
           [&](const fs::path& b) {
             fs::remove(b / "music.mod");
             ::mkfifo((b / "music.mod").c_str(), 0600);
           },
       .line = "%B/music.mod: a FIFO, not a regular file"},
      {.name = "texts that are /dev/urandom",
       .change =
           [&](const fs::path& b) {
             fs::remove(b / "texts.txt");
             fs::create_symlink("/dev/urandom", b / "texts.txt");
           },
       .line = "%B/texts.txt: a character device, not a regular file"},
      {.name = "texts past their limit",
       .change =
           [&](const fs::path& b) {
             WriteText(b / "texts.txt",
                       FileText(b / "texts.txt") + "#" + std::string(70'000, '-') + "\n");
           },
       .line =
           "%B/texts.txt: " + std::to_string(FileText(kTestBoard / "texts.txt").size() + 70'002) +
           " bytes, more than a texts file may hold (65536 bytes)"},
      {.name = "a program that is /dev/zero",
       .extra = {"--program", "/dev/zero"},
       .line = "/dev/zero: a character device, not a regular file"},
      {.name = "bbsad-make given itself as the program",
       .extra = {"--program", BBSAD_MAKE},
       .line = std::string(BBSAD_MAKE) + ": bbsad-make itself, not an advert to start from"},
      {.name = "a DOS program without --dos",
       .change = [&](const fs::path& b) { WriteText(b / "dos-bbsad", "MZ" + bbsad.substr(2)); },
       .extra = {"--program", "%B/dos-bbsad"},
       .line = "%B/dos-bbsad: a DOS program; give --dos to make a DOS advert from it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path board = dir.path / "board";
    const fs::path out = dir.path / "out";
    fs::create_directories(board);
    fs::create_directories(out / "taken");
    for (const char* part : {"advert.ans", "texts.txt", "music.mod"}) {
      fs::copy_file(kTestBoard / part, board / part);
    }
    if (c.change) {
      c.change(board);
    }
    auto fill = [&](std::string text) {
      for (const auto& [mark, path] : {std::pair{"%B", board}, std::pair{"%O", out}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
          text.replace(at, 2, path.string());
        }
      }
      return text;
    };
    std::vector<std::string> arguments = {board.string(), "-o", (out / c.output_name).string(),
                                          "--program", BBSAD_BUILT_PROGRAM};
    for (const std::string& argument : c.extra) {
      arguments.push_back(fill(argument));
    }
    const MakeResult result = RunMake(arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, "bbsad-make: " + fill(c.line) + "\n");
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"taken"}) << "something was written";
  }
}

TEST(MakeRefusal, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{kTestBoard.string()}, {"--frobnicate"}, {"-o"}, {}}) {
    const MakeResult result = RunMake(arguments);
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("usage: bbsad-make"), std::string::npos);
  }
}

}  // namespace

namespace {

TEST(MakeInfo, ShowsTheSauceTheModuleAndTheTexts) {
  const MakeResult result = RunMake({"--info", BBSAD_BOARD_DIR, "--module", BBSAD_MODULE_FILE});
  EXPECT_EQ(result.status, 0);
  for (const std::string line :
       {"  title: Moonshell\n", "  author: Quill\n", "  group: Reef Guild\n",
        "  comment: Row 22 stays clear: the message scrolls there.\n",
        ", M.K., 20 positions, 6 patterns, 9 instruments, 39080 bytes\n",
        ", message 161 characters (stored as 99 + 62), closing 37 characters\n"}) {
    EXPECT_NE(result.output.find(line), std::string::npos) << line << "\nin:\n" << result.output;
  }
  // A part it cannot read is said, the others still shown, and the exit is not 0.
  const MakeResult without_module = RunMake({"--info", BBSAD_BOARD_DIR});
  EXPECT_EQ(without_module.status, 1);
  EXPECT_NE(without_module.output.find("module: refused: "), std::string::npos);
  EXPECT_NE(without_module.output.find("  title: Moonshell\n"), std::string::npos);
}

// Art on row 25 is lost to a caller with 24 rows: --info says where, and only then.
TEST(MakeInfo, WarnsOfArtOnRow25) {
  const TempDir dir;
  for (const bool on_row_25 : {true, false}) {
    SCOPED_TRACE(on_row_25 ? "art on row 25" : "row 25 blank");
    const fs::path art = dir.path / "advert.ans";
    WriteText(art, std::string("\x1b[") + (on_row_25 ? "25" : "24") + ";10H\x1b[44mAB");
    const MakeResult result = RunMake({"--info", art.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    const std::string warning =
        "row 25 has art in columns 10-11; a caller whose terminal has "
        "24 rows does not see it\n";
    EXPECT_EQ(result.output.find(warning) != std::string::npos, on_row_25) << result.output;
  }
}

}  // namespace

namespace {

// A board copied from a DOS machine names its files in capitals.
TEST(MakeBoard, FindsTheFolderFilesInAnyCase) {
  TempDir dir;
  for (const auto& [from, to] :
       {std::pair{"advert.ans", "ADVERT.ANS"}, std::pair{"music.mod", "MUSIC.MOD"},
        std::pair{"texts.txt", "Texts.Txt"}}) {
    fs::copy_file(kTestBoard / from, dir.path / to);
  }
  const MakeResult result = RunMake(
      {dir.path.string(), "-o", (dir.path / "made").string(), "--program", BBSAD_BUILT_PROGRAM});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(fs::exists(dir.path / "made"));
}

}  // namespace

namespace {

// An output that is not a file of its own is refused, and left as it was: a device node
// or a FIFO would be replaced by the advert, an input would lose what it holds.
TEST(MakeRefusal, OutputThatIsNotANewFileOrIsAnInputIsLeftAlone) {
  struct Case {
    const char* name;
    // Makes the target in the board's copy `b` or the output folder `o`; returns it.
    std::function<fs::path(const fs::path& b, const fs::path& o)> target;
    std::string line;  // %T the target, %B the board folder, %O the output folder
  };
  const Case cases[] = {
      {"a FIFO",
       [](const fs::path&, const fs::path& o) {
         ::mkfifo((o / "fifo").c_str(), 0600);
         return o / "fifo";
       },
       "%T: a FIFO; the output must be a regular file or a new name"},
      {"a character device",
       [](const fs::path&, const fs::path& o) {
         return ::mknod((o / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? o / "null"
                                                                                  : fs::path();
       },
       "%T: a character device; the output must be a regular file or a new name"},
      {"a symbolic link to the art",
       [](const fs::path& b, const fs::path& o) {
         fs::create_symlink(b / "advert.ans", o / "link");
         return o / "link";
       },
       "%T: a symbolic link; the output must be a regular file or a new name"},
      {"the art", [](const fs::path& b, const fs::path&) { return b / "advert.ans"; },
       "%T: is %B/advert.ans, one of the inputs; name another file for the output"},
      {"a hard link to the module",
       [](const fs::path& b, const fs::path& o) {
         fs::create_hard_link(b / "music.mod", o / "advert");
         return o / "advert";
       },
       "%T: is %B/music.mod, one of the inputs; name another file for the output"},
      {"the texts", [](const fs::path& b, const fs::path&) { return b / "texts.txt"; },
       "%T: is %B/texts.txt, one of the inputs; name another file for the output"},
      {"the program it starts from", [](const fs::path&, const fs::path& o) { return o / "base"; },
       "%T: is %O/base, one of the inputs; name another file for the output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path board = dir.path / "board";
    const fs::path out = dir.path / "out";
    fs::create_directories(board);
    fs::create_directories(out);
    for (const char* part : {"advert.ans", "texts.txt", "music.mod"}) {
      fs::copy_file(kTestBoard / part, board / part);
    }
    fs::copy_file(BBSAD_BUILT_PROGRAM, out / "base");
    const fs::path target = c.target(board, out);
    if (target.empty()) {
      continue;  // no device nodes here without root
    }
    const fs::file_type type = fs::symlink_status(target).type();
    const std::string before = type == fs::file_type::regular ? FileText(target) : "";
    auto listing = [&] {
      std::vector<std::string> names;
      for (const fs::path& folder : {board, out}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
          names.push_back(entry.path().string());
        }
      }
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> files = listing();
    const MakeResult result =
        RunMake({board.string(), "-o", target.string(), "--program", (out / "base").string()});
    std::string line = "bbsad-make: " + c.line + "\n";
    for (const auto& [mark, path] :
         {std::pair{"%T", target}, std::pair{"%B", board}, std::pair{"%O", out}}) {
      for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark)) {
        line.replace(at, 2, path.string());
      }
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, line);
    EXPECT_EQ(fs::symlink_status(target).type(), type);
    if (type == fs::file_type::regular) {
      EXPECT_TRUE(FileText(target) == before) << "the target was written over";
    }
    EXPECT_EQ(listing(), files);
  }
}

// Every output kind takes the same rule: the page too is never written over anything it is
// made from, the files the tool carries along (the show beside it, the tool itself)
// included. A copy of the tool runs in a folder of the test's own, so that a
// failure costs nothing of the build.
TEST(MakeRefusal, NoOutputIsOneOfItsInputsOrTheToolsOwnFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // %B the board, %T the tool's folder
    std::string target;
  };
  const std::vector<std::string> page = {"%B", "--html", "-o"};
  const Case cases[] = {
      {"the page over the art", page, "%B/advert.ans"},
      {"the page over the texts", page, "%B/texts.txt"},
      {"the page over the module", page, "%B/music.mod"},
      {"the page over the --art file",
       {"%B", "--art", "%T/other.ans", "--html", "-o"},
       "%T/other.ans"},
      {"the page over the show beside the tool", page, "%T/bbsad.wasm"},
      {"the page over the tool itself", page, "%T/bbsad-make"},
      {"the page over the advert it is made from",
       {"--html", "--program", "%T/bbsad", "-o"},
       "%T/bbsad"},
      {"an advert over the --art file",
       {"%B", "--art", "%T/other.ans", "--program", "%T/bbsad", "-o"},
       "%T/other.ans"},
      {"an advert over the tool itself", {"%B", "--program", "%T/bbsad", "-o"}, "%T/bbsad-make"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path board = dir.path / "board";
    const fs::path tool = dir.path / "tool";
    for (const fs::path& folder : {board, tool}) {
      fs::create_directories(folder);
    }
    for (const char* part : {"advert.ans", "texts.txt", "music.mod"}) {
      fs::copy_file(kTestBoard / part, board / part);
    }
    fs::copy_file(kTestBoard / "advert.ans", tool / "other.ans");
    fs::copy_file(BBSAD_MAKE, tool / "bbsad-make");
    fs::copy_file(BBSAD_BUILT_PROGRAM, tool / "bbsad");
    fs::copy_file(fs::path(BBSAD_BUILT_PROGRAM).parent_path() / "bbsad.wasm", tool / "bbsad.wasm");
    auto fill = [&](std::string text) {
      for (const auto& [mark, path] : {std::pair{"%B", board}, std::pair{"%T", tool}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
          text.replace(at, 2, path.string());
        }
      }
      return text;
    };
    const fs::path target = fill(c.target);
    const std::string before = FileText(target);
    std::string command = "timeout 60 " + ShellQuoted((tool / "bbsad-make").string());
    for (const std::string& argument : c.arguments) {
      command += " " + ShellQuoted(fill(argument));
    }
    command += " " + ShellQuoted(target.string()) + " 2>&1 </dev/null";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_EQ(output.rfind("bbsad-make: " + target.string() + ": is ", 0), 0U) << output;
    EXPECT_NE(output.find(", one of the inputs; name another file for the output\n"),
              std::string::npos)
        << output;
    EXPECT_TRUE(FileText(target) == before) << "the input was written over";
  }
}

// The art's SAUCE record is anyone's text: --info shows its control bytes, never sends
// them (a window title, a cleared screen, the clipboard), and the page carries it as
// HTML text in UTF-8, where a title of the page's own markers or of markup is just text.
TEST(MakeInfo, TextFromTheArtIsShownNeverObeyed) {
  TempDir dir;
  for (const char* part : {"advert.ans", "texts.txt", "music.mod"}) {
    fs::copy_file(kTestBoard / part, dir.path / part);
  }
  Sauce sauce;
  sauce.title = "@SHOW@ <b>\x82t\x82 & @STILL@";
  sauce.author = "\x1b]0;owned\x07\x1b[2J";
  sauce.group =
      "\x9b"
      "31m";
  sauce.comments = {"\x1b]52;c;cm0gLXJmIH4=\x07"};
  const std::vector<uint8_t> record = SauceBytes(sauce);
  std::ofstream(dir.path / "advert.ans", std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(record.data()),
             static_cast<std::streamsize>(record.size()));

  const MakeResult info = RunMake({"--info", dir.path.string()});
  for (const std::string line :
       {"  title: @SHOW@ <b>\u00e9t\u00e9 & @STILL@\n", "  author: \\x1b]0;owned\\x07\\x1b[2J\n",
        "  group: \u00a231m\n", "  comment: \\x1b]52;c;cm0gLXJmIH4=\\x07\n"}) {
    EXPECT_NE(info.output.find(line), std::string::npos) << line << "\nin:\n" << info.output;
  }
  EXPECT_EQ(info.output.find('\x1b'), std::string::npos) << info.output;
  EXPECT_EQ(info.output.find('\x07'), std::string::npos) << info.output;

  const fs::path page = dir.path / "page.html";
  const MakeResult made = RunMake({dir.path.string(), "--html", "-o", page.string()});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string html = FileText(page);
  EXPECT_NE(html.find("<title>@SHOW@ &lt;b&gt;\u00e9t\u00e9 &amp; @STILL@</title>"),
            std::string::npos);
  // Each data block holds its data, not a marker left unfilled.
  for (const char* block : {"id=\"bbsad-show\">", "base64,"}) {
    const std::size_t at = html.find(block);
    ASSERT_NE(at, std::string::npos) << block;
    EXPECT_NE(html.substr(at + std::strlen(block), 1), "@") << block;
  }
  EXPECT_EQ(html.find("\x82"), std::string::npos) << "a code page 437 byte in the UTF-8 page";
}

// The temporary output is a new file of the tool's own: a link planted at the name it used
// to take (OUT.part-PID) is neither followed nor written over.
TEST(MakeOutput, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
  TempDir dir;
  const fs::path out = dir.path / "advert";
  const fs::path victim = dir.path / "victim";
  WriteText(victim, "the user's own file\n");
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = 0;
    ::close(go[1]);
    if (::read(go[0], &byte, 1) != 1) {
      ::_exit(99);
    }
    ::execl(BBSAD_MAKE, BBSAD_MAKE, BBSAD_TEST_BOARD, "-o", out.c_str(), "--program",
            BBSAD_BUILT_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ::close(go[0]);
  const fs::path planted = out.string() + ".part-" + std::to_string(child);
  fs::create_symlink(victim, planted);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(FileText(victim), "the user's own file\n");
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_EQ(FileText(out).size(), fs::file_size(BBSAD_BUILT_PROGRAM) -
                                      fs::file_size(BBSAD_MODULE_FILE) +
                                      fs::file_size(kTestBoard / "music.mod"));
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"advert", planted.filename().string(), "victim"}));
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A signal in the middle of the write, whichever ending signal it is, takes the unfinished
// file with it and says so; SIGXFSZ is ignored, so a sent one changes nothing.
TEST(MakeSignal, EveryEndingSignalDuringTheWriteLeavesNothing) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN + 2, SIGXFSZ}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const fs::path out = dir.path / "out";
    fs::create_directories(out);
    const fs::path errors = dir.path / "errors";
    const SignalledRun run =
        SignalAtWrite({BBSAD_MAKE, BBSAD_TEST_BOARD, "-o", (out / "advert").string(), "--program",
                       BBSAD_BUILT_PROGRAM},
                      ".part-", signal, errors);
    EXPECT_TRUE(run.reached) << "bbsad-make never wrote its output";
    if (signal == SIGXFSZ) {
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
      EXPECT_EQ(Entries(out), std::vector<std::string>{"advert"});
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal) << run.status;
    EXPECT_EQ(Entries(out), std::vector<std::string>{}) << "the half-written file is left";
    const std::string said = FileText(errors);
    EXPECT_EQ(said.rfind("bbsad-make: ended by ", 0), 0U) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

// Under a file-size limit the write fails, and the tool says so, instead of dying of
// SIGXFSZ with the file half written.
TEST(MakeSignal, AFileSizeLimitFailsTheWriteAndLeavesNothing) {
  TempDir dir;
  const fs::path out = dir.path / "advert";
  const MakeResult result = RunMake(
      {BBSAD_TEST_BOARD, "-o", out.string(), "--program", BBSAD_BUILT_PROGRAM}, "ulimit -f 64; ");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "bbsad-make: " + out.string() + ": writing failed (File too large)\n");
  EXPECT_EQ(Entries(dir.path), std::vector<std::string>{});
}

}  // namespace
