#pragma once

// The virtual PC's frame log of the show a host's log shows: the same program file, the
// same user's screen and cursor before it, and the key at the key test where the host's
// program found it.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "vpc/framelog/frame_log_reader.h"

// `sound`, when given, gets the sound the device played, from the music's first sample.
FrameLogRecord ReferenceShow(const std::filesystem::path& program,
                             const FrameLogRecord& host,
                             const std::filesystem::path& log_path,
                             std::vector<uint8_t>* sound = nullptr);

// The same from the screen before the show (`start`) and the time the key went in: at the
// first key test at or after `key_us` less `key_slack_us`.
FrameLogRecord ReferenceShow(const std::filesystem::path& program,
                             const LoggedFrame& start,
                             uint64_t key_us,
                             uint64_t key_slack_us,
                             const std::filesystem::path& log_path,
                             std::vector<uint8_t>* sound = nullptr);
