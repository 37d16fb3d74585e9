// The same show on every host, laid beside the virtual PC's: each host writes its frame
// log (BBSAD_FRAME_LOG) while it plays the show, the virtual PC plays it again with the
// same screen before it and the key where the host's program found it, and the host's
// pictures must be the reference's, in order, each up when the reference had it up within
// the host's tolerance. One test program per board, since each carries its board's block.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/board/make_tool.h"
#include "tests/identity/frame_compare.h"
#include "tests/identity/reference_show.h"
#include "vpc/framelog/frame_log.h"

namespace {

namespace fs = std::filesystem;

constexpr bool kMadeBoard = IDENTITY_MADE_BOARD != 0;
constexpr uint64_t kRefreshUs = 1'000'000 / 70;

// The program every host runs: bbsad itself, or the advert made from the test board.
fs::path Program() {
  if (!kMadeBoard) {
    return BBSAD_PROGRAM;
  }
  static TempDir dir;
  static const fs::path made = [] {
    const fs::path path = dir.path / "advert";
    const MakeResult result =
        RunMake({IDENTITY_BOARD_DIR, "-o", path.string(), "--program", BBSAD_PROGRAM});
    EXPECT_EQ(result.status, 0) << result.output;
    return path;
  }();
  return made;
}

FrameLogRecord ReadLog(const fs::path& path) {
  std::string error;
  std::optional<FrameLogRecord> record = ReadFrameLog(path.string(), error);
  EXPECT_TRUE(record.has_value()) << error;
  return record ? *record : FrameLogRecord{};
}

// The host's log against the virtual PC's show of it.
void ExpectSameShow(const fs::path& host_log,
                    const FrameTolerance& tolerance,
                    const fs::path& dir) {
  const FrameLogRecord host = ReadLog(host_log);
  const FrameLogRecord reference = ReferenceShow(Program(), host, dir / "vpc.log");
  ASSERT_FALSE(reference.frames.empty());
  const FrameComparison comparison = CompareFrames(reference.frames, host.frames, tolerance);
  std::printf("identity %s: %s\n", host.host.c_str(), comparison.Report().c_str());
  EXPECT_TRUE(comparison.faults.empty()) << host.host << ": " << comparison.Report();
}

std::string Quoted(const fs::path& path) {
  return ShellQuoted(path.string());
}

TEST(Identity, Recorder) {
  TempDir dir;
  const fs::path log = dir.path / "record.log";
  const std::string command =
      std::string(kFrameLogVariable) + "=" + Quoted(log) + " timeout 120 " +
      ShellQuoted(BBSAD_RECORD) + (kMadeBoard ? " " + Quoted(Program()) : std::string()) +
      " --key-at 6 -o " + Quoted(dir.path / "show.wav") + " </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The video's refreshes on the show's own clock: exact.
  ExpectSameShow(log, FrameTolerance{.early_us = 0, .late_us = 0, .must_show_us = kRefreshUs + 1},
                 dir.path);
}

#if !IDENTITY_MADE_BOARD
// The comparison itself, once, with the default board: the reference against itself passes,
// and a host whose waits run 5 % slow, or that leaves out a picture that stood, does not.
TEST(Identity, ComparisonCatchesASlowHostAndAMissingPicture) {
  TempDir dir;
  FrameLogRecord user;
  LoggedFrame blank;
  blank.rows = 25;
  blank.columns = 80;
  for (int i = 0; i < 2000; ++i) {
    blank.cells += "2007";
  }
  user.frames.push_back(blank);
  user.key_show_us = 6'000'000;
  const FrameLogRecord reference = ReferenceShow(Program(), user, dir.path / "vpc.log");
  ASSERT_GT(reference.frames.size(), 100U);
  const FrameTolerance tolerance{.early_us = 20'000, .late_us = 20'000};

  EXPECT_TRUE(CompareFrames(reference.frames, reference.frames, tolerance).faults.empty());

  std::vector<LoggedFrame> slow = reference.frames;
  for (LoggedFrame& frame : slow) {
    frame.wall_us = frame.wall_us * 105 / 100;
  }
  EXPECT_FALSE(CompareFrames(reference.frames, slow, tolerance).faults.empty());

  // The advert with the message's first step, which stands for 100 ms.
  std::vector<LoggedFrame> missing = reference.frames;
  std::size_t longest = 0;
  for (std::size_t i = 1; i + 1 < missing.size(); ++i) {
    if (missing[i + 1].wall_us - missing[i].wall_us >= 100'000) {
      longest = i;
      break;
    }
  }
  ASSERT_NE(longest, 0U);
  missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(longest));
  EXPECT_FALSE(CompareFrames(reference.frames, missing, tolerance).faults.empty());
}
#endif

}  // namespace
