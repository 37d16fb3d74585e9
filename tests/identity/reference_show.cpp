/*
 * Replays a show on the virtual PC and returns its frame log as the reference. The first overload
 * takes the starting screen and key time from a host's log; the second sets up the machine, runs
 * the program with logging hooks and reads the written log back.
 */
#include "tests/identity/reference_show.h"

#include <gtest/gtest.h>

#include <string>

#include "show/program.h"
#include "tests/support/test_pc.h"
#include "vpc/framelog/frame_log.h"

namespace {

// A host's key test runs late by its scheduling, never early; the key tests of the
// message are 100 ms apart.
constexpr uint64_t kKeyTestSlackUs = 50'000;

// Takes only 0-9 and lower-case a-f, unchecked: 'c' gives 12.
int HexDigit(char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

}  // namespace

FrameLogRecord ReferenceShow(const std::filesystem::path& program,
                             const FrameLogRecord& host,
                             const std::filesystem::path& log_path,
                             std::vector<uint8_t>* sound) {
  EXPECT_FALSE(host.frames.empty()) << "the host logged no frame";
  EXPECT_TRUE(host.key_show_us.has_value()) << "the host logged no key";
  // The expectations above do not stop the function, so this keeps front() and the dereference
  // from running on empty values.
  if (host.frames.empty() || !host.key_show_us) {
    return {};
  }
  return ReferenceShow(program, host.frames.front(), *host.key_show_us, kKeyTestSlackUs, log_path,
                       sound);
}

FrameLogRecord ReferenceShow(const std::filesystem::path& program,
                             const LoggedFrame& start,
                             uint64_t key_us,
                             uint64_t key_slack_us,
                             const std::filesystem::path& log_path,
                             std::vector<uint8_t>* sound) {
  MachineConfig config;
  config.program_path = program;
  config.rows = static_cast<uint8_t>(start.rows);
  config.cursor_column = static_cast<uint8_t>(start.cursor_column);
  config.cursor_row = static_cast<uint8_t>(start.cursor_row);
  // Each cell is four hex digits, character first: "2007" becomes character 0x20 with attribute
  // 0x07. An incomplete cell at the end is dropped.
  for (std::size_t i = 0; i + 3 < start.cells.size(); i += 4) {
    config.screen.push_back(ScreenCell{
        .character =
            static_cast<uint8_t>(HexDigit(start.cells[i]) << 4 | HexDigit(start.cells[i + 1])),
        .attribute = static_cast<uint8_t>(HexDigit(start.cells[i + 2]) << 4 |
                                          HexDigit(start.cells[i + 3]))});
  }
  TestPc pc(config);
  SoundCapture capture;
  pc.machine.player.SetCapture(&capture);
  {
    // The log lives only in this block, so it is destroyed before the file is read back below.
    FrameLog log(log_path.string(), "vpc");
    // A key logged at 6020000 us is offered from 5970000, so a key test at 6000000 still finds it.
    // Times within the slack become 0 instead of wrapping.
    const uint64_t key_at_us = key_us > key_slack_us ? key_us - key_slack_us : 0;
    FrameLogHooks hooks(pc.machine.display, pc.clock, pc.machine.keyboard, log, key_at_us);
    const ScopedHostHooks presenting(pc.machine.host_hooks, hooks);
    EXPECT_EQ(pc.Run(&ProgramMain), 0);
    log.SoundCapture(capture.samples.data(), capture.samples.size());
  }
  if (sound != nullptr) {
    *sound = capture.samples;
  }
  std::string error;
  std::optional<FrameLogRecord> record = ReadFrameLog(log_path.string(), error);
  EXPECT_TRUE(record.has_value()) << error;
  return record ? *record : FrameLogRecord{};
}
