// The build for a bare server, and adverts made from it: each needs nothing on the machine
// but the C library and its loader, and a made one carries its own board and module.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "tests/board/make_tool.h"
#include "tests/program/program_harness.h"

namespace {

namespace fs = std::filesystem;
using program_test::ReadBytes;

// The libraries ldd finds for `program`, by name; "not a dynamic executable" and the like
// come back as they are, so that a test says what it saw.
std::set<std::string> LinkedLibraries(const fs::path& program) {
  std::set<std::string> names;
  FILE* pipe = ::popen(("ldd " + ShellQuoted(program.string()) + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return {"(ldd does not run)"};
  }
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    if (name.find(".so") == std::string::npos) {
      names.insert(line);  // not a library line: keep it whole
    } else {
      names.insert(fs::path(name).filename().string());
    }
  }
  ::pclose(pipe);
  return names;
}

const std::set<std::string> kCLibraryAndLoader = {"linux-vdso.so.1", "libc.so.6",
                                                  "ld-linux-x86-64.so.2"};

// The libraries the file itself names (its NEEDED entries), without those they bring.
std::set<std::string> NeededLibraries(const fs::path& program) {
  std::set<std::string> names;
  FILE* pipe = ::popen(("objdump -p " + ShellQuoted(program.string()) + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return {"(objdump does not run)"};
  }
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream words(line);
    std::string tag;
    std::string name;
    if (words >> tag >> name && tag == "NEEDED") {
      names.insert(name);
    }
  }
  ::pclose(pipe);
  return names;
}

// Exactly the C library and its loader. Under the sanitizers their run-times come too and
// bring the C++ library with them, so there the file's own entries are looked at, for the
// libraries the server build leaves out (the maths library aside: unoptimised, as that
// build is, a call such as floor is not made inline).
void ExpectOnlyTheCLibrary(const fs::path& program) {
  if (!BBSAD_SANITIZED) {
    EXPECT_EQ(LinkedLibraries(program), kCLibraryAndLoader);
    return;
  }
  const std::set<std::string> needed = NeededLibraries(program);
  EXPECT_TRUE(needed.contains("libc.so.6"));
  for (const char* left_out :
       {"libopenmpt.so.0", "libSDL2-2.0.so.0", "libtinfo.so.6", "libstdc++.so.6"}) {
    EXPECT_FALSE(needed.contains(left_out)) << left_out;
  }
}

TEST(ServerBuild, NeedsOnlyTheCLibraryAndItsLoader) {
  ExpectOnlyTheCLibrary(BBSAD_SERVER_PROGRAM);
  // The normal build is the control: it does need the C++ and terminfo libraries (libopenmpt
  // and SDL it opens at run time, when a show at a prompt first plays).
  const std::set<std::string> normal = LinkedLibraries(BBSAD_BUILT_PROGRAM);
  EXPECT_TRUE(normal.contains("libstdc++.so.6") && normal.contains("libtinfo.so.6"));
}

TEST(ServerBuild, MakesAdvertsThatCarryTheirBoardAndNeedNoMore) {
  TempDir dir;
  const fs::path made = dir.path / "tideline-server";
  const MakeResult result =
      RunMake({BBSAD_TEST_BOARD, "-o", made.string(), "--program", BBSAD_SERVER_PROGRAM});
  ASSERT_EQ(result.status, 0) << result.output;
  ExpectOnlyTheCLibrary(made);

  const std::vector<uint8_t> file = ReadBytes(made);
  const std::vector<uint8_t> module = ReadBytes(fs::path(BBSAD_TEST_BOARD) / "music.mod");
  ASSERT_GT(file.size(), module.size());
  EXPECT_TRUE(
      std::equal(module.begin(), module.end(), file.end() - static_cast<long>(module.size())));
  // This test program carries the test board's block, as the made file must.
  const std::size_t block = FindBlock(file, made.string());
  EXPECT_EQ(std::memcmp(file.data() + block, &kBoard, sizeof kBoard), 0);
}

}  // namespace
