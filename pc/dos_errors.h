#pragma once

// The error numbers DOS's calls give (0 for success), as every machine's DOS gives them and
// the program takes them. The run-time numbers a critical error from 150 on.

#include <cstdint>

namespace DosError {
constexpr uint16_t kNone = 0;
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kNotEnoughMemory = 8;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kFileExists = 80;
// DOS's answer when a critical-error handler failed the call.
constexpr uint16_t kFailedOnCriticalError = 83;
constexpr uint16_t kDiskReadError = 100;
constexpr uint16_t kDiskWriteError = 101;
constexpr uint16_t kFileNotOpen = 103;
// The run-time's numbers for critical errors: the first, then those the machines give.
constexpr uint16_t kFirstCriticalError = 150;
constexpr uint16_t kWriteProtected = 150;
constexpr uint16_t kDriveNotReady = 152;
constexpr uint16_t kSeekError = 156;
constexpr uint16_t kHardwareFailure = 162;
}  // namespace DosError
