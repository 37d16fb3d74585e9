#pragma once

// DOS file services on the host's file system. Bare names resolve in the machine's
// current directory; handles are small numbers as DOS gives them (5 and up, 0-4 being the
// standard devices), at most kMaxHandles open at once. Every call returns a DOS error
// number, 0 for success. Host errors map to DOS errors by DosErrorFor().
//
// Create never follows a symbolic link and writes only into a regular file: a link, a
// directory or a special file of that name is refused with error 5 (access denied), so a
// shared directory cannot be used to make the program overwrite another file.
//
// A write that the host takes only in part (a full disk, a file-size limit) is no error,
// as on DOS: the call reports the bytes taken, possibly 0.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/short_string.h"

namespace DosError {
constexpr uint16_t kNone = 0;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kDiskReadError = 100;
constexpr uint16_t kDiskWriteError = 101;
constexpr uint16_t kFileNotOpen = 103;
constexpr uint16_t kWriteProtected = 150;
constexpr uint16_t kDriveNotReady = 152;
constexpr uint16_t kHardwareFailure = 162;
}  // namespace DosError

enum class DosOperation { kOpen, kCreate, kFileSize, kSeek, kRead, kWrite, kClose, kDelete };

enum class HostCall { kOpen, kRead, kWrite, kSeek, kStat, kClose, kUnlink };
// The DOS error for a host errno after the given kind of call.
uint16_t DosErrorFor(int host_errno, HostCall call);

class DosFiles {
 public:
  static constexpr int kMaxHandles = 15;
  static constexpr uint16_t kFirstHandle = 5;

  DosFiles() = default;
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;
  ~DosFiles();  // closes what the program left open

  void SetCurrentDirectory(const std::filesystem::path& directory);
  const std::filesystem::path& CurrentDirectory() const { return current_directory_; }
  // Empty: the running executable, as the kernel names it (/proc/self/exe).
  void SetProgramPath(const std::filesystem::path& path) { program_path_ = path; }

  uint16_t ProgramPath(ShortString& path) const;
  uint16_t Open(const ShortString& path, uint16_t& handle);
  uint16_t Create(const ShortString& path, uint16_t& handle);
  uint16_t FileSize(uint16_t handle, int32_t& size);
  uint16_t Seek(uint16_t handle, int32_t position);
  uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& bytes_read);
  uint16_t Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& bytes_written);
  uint16_t Close(uint16_t handle);
  uint16_t Delete(const ShortString& path);

  // Makes the `nth` (1 = next) call of `operation` from now fail with `error`, touching
  // nothing on disk. For reaching failures that the host (as root, say) would not give.
  void FailOperation(DosOperation operation, uint16_t error, int nth = 1);
  int OpenHandles() const { return static_cast<int>(open_.size()); }

 private:
  std::optional<uint16_t> InjectedFailure(DosOperation operation);
  std::filesystem::path Resolve(const ShortString& path) const;

  std::filesystem::path current_directory_ = ".";
  std::filesystem::path program_path_;
  std::map<uint16_t, int> open_;  // DOS handle -> host descriptor
  struct Injection {
    DosOperation operation;
    uint16_t error;
    int countdown;
  };
  std::optional<Injection> injection_;
};
