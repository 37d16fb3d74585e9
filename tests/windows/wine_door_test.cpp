// bbsad.exe as a door for a Windows board, under wine: the board (tests/windows/
// test_board.cpp, a Windows program) takes the caller's loopback connection, hands the door
// its socket through DOOR32.SYS and gets the connection back when the door ends. The caller
// is this test, on Linux's side of the loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/door/loopback.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace loopback;

namespace {

// The door's private directories left in the wine prefix's temporary folders.
int LeftDirectories() {
  const fs::path prefix = BBSAD_WINE_PREFIX;
  int left = 0;
  std::error_code ignored;
  for (const auto& user : fs::directory_iterator(prefix / "drive_c" / "users", ignored)) {
    const fs::path temp = user.path() / "AppData" / "Local" / "Temp";
    for (const auto& entry : fs::directory_iterator(temp, ignored)) {
      left += entry.path().filename().string().rfind("bbsad-node", 0) == 0 ? 1 : 0;
    }
  }
  return left;
}

struct BoardRun {
  TemporaryDirectory directory;
  Child board;
  int caller_fd = -1;

  explicit BoardRun(bool stdio = false) {
    const fs::path port_file = directory.Path() / "port";
    std::vector<std::string> argv = {BBSAD_WINE, BBSAD_TEST_BOARD, port_file.string(),
                                     BBSAD_WINDOWS_PROGRAM, directory.Path().string()};
    if (stdio) {
      argv.push_back("stdio");
    }
    board = Spawn(
        argv, {{0, 0}, {1, 1}, {2, 2}},
        {"WINEPREFIX=" BBSAD_WINE_PREFIX, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="},
        directory.Path());
    const auto end = std::chrono::steady_clock::now() + 90s;
    while (!fs::exists(port_file) && std::chrono::steady_clock::now() < end && board.Running()) {
      std::this_thread::sleep_for(50ms);
    }
    if (fs::exists(port_file)) {
      caller_fd = Connect(std::stoi(ReadFile(port_file)));
    }
  }
};

TEST(WineDoor, ShowsTheAdvertOverTheInheritedSocketAndTheKeyHandsTheCallerBack) {
  const int left_before = LeftDirectories();
  BoardRun run;
  ASSERT_GE(run.caller_fd, 0) << "the board did not listen";
  Caller caller(run.caller_fd, run.caller_fd, true);
  ASSERT_TRUE(caller.ReadUntil(MessageShown, 120s)) << "no message on row 22";
  caller.ReadFor(300ms);
  const std::optional<std::string> difference = AdvertDifference(Screen(caller.Got().bytes));
  EXPECT_FALSE(difference.has_value()) << *difference;

  caller.Send("x");
  const std::string back = "Back at the board (the door's exit code 0).";
  EXPECT_TRUE(caller.ReadUntil(
      [&](const std::string& bytes) { return bytes.find(back) != std::string::npos; }, 60s))
      << "the board did not get the connection back";
  EXPECT_NE(caller.Got().bytes.find(ClosingLine()), std::string::npos);
  EXPECT_EQ(run.board.Wait(), 0);
  EXPECT_EQ(LeftDirectories(), left_before) << "the door left its directory";
}

// A stdio door: the board hands the socket over as the door's standard input and output.
TEST(WineDoor, AsAStdioDoorShowsTheAdvertAndTheKeyHandsTheCallerBack) {
  BoardRun run(true);
  ASSERT_GE(run.caller_fd, 0) << "the board did not listen";
  Caller caller(run.caller_fd, run.caller_fd, true);
  ASSERT_TRUE(caller.ReadUntil(MessageShown, 120s)) << "no message on row 22";
  caller.ReadFor(300ms);
  const std::optional<std::string> difference = AdvertDifference(Screen(caller.Got().bytes));
  EXPECT_FALSE(difference.has_value()) << *difference;
  caller.Send("x");
  const std::string back = "Back at the board (the door's exit code 0).";
  EXPECT_TRUE(caller.ReadUntil(
      [&](const std::string& bytes) { return bytes.find(back) != std::string::npos; }, 60s));
  EXPECT_EQ(run.board.Wait(), 0);
}

TEST(WineDoor, AHangUpEndsTheDoorAsCarrierLostAndLeavesNothing) {
  const int left_before = LeftDirectories();
  BoardRun run;
  ASSERT_GE(run.caller_fd, 0) << "the board did not listen";
  {
    Caller caller(run.caller_fd, run.caller_fd, true);
    ASSERT_TRUE(caller.ReadUntil(MessageShown, 120s)) << "no message on row 22";
  }  // the caller hangs up
  EXPECT_EQ(run.board.Wait(), 129);
  EXPECT_EQ(LeftDirectories(), left_before) << "the door left its directory";
}

}  // namespace
