#pragma once

// DOS file services on the host's file system. Bare names resolve in the machine's
// current directory; handles are small numbers as DOS gives them (5 and up, 0-4 being the
// standard devices), at most kMaxHandles open at once. Every call returns a DOS error
// number, 0 for success. Host errors map to DOS errors by DosErrorFor().
//
// Create is DOS's create (int 21h AH=3Ch): it makes the file or cuts an existing one to
// nothing. CreateNew is DOS's create-new (AH=5Bh): it makes the file only where the name is
// free, and answers error 80 (file exists) where a file holds it, touching nothing. Which
// existing file may be written over is the program's own rule, not the machine's.
//
// Neither create follows a symbolic link or writes anything but a regular file: a symbolic
// or hard link, a directory or a special file of that name is refused with error 5 (access
// denied), so a shared directory cannot be used to make the program overwrite another
// file. A file without the owner's write permission stands for DOS's read-only attribute:
// creating over it or deleting it is refused with error 5, also for root.
//
// Delete of a file that this machine created, once that file is gone or its name has been
// taken by another file, succeeds and touches nothing: another run of the program (sharing
// the directory) has removed it. RemoveCreatedFiles is the host's clean-up when it ends a
// run the program could not finish.
//
// The program's own file is the one open when the machine was set up, so a program file
// deleted or replaced while the program runs is still read as it was.
//
// Delete of a file that a DOS handle holds open is refused with error 5 (access denied), as
// DOS with file sharing refuses it, on every host alike: Windows could not delete it, and
// POSIX would delete it under the program's feet. The layer's own hold on a created file
// (below) stands in nobody's way.
//
// A write that the host takes only in part (a full disk, a file-size limit) is no error,
// as on DOS: the call reports the bytes taken, possibly 0. A write of 0 bytes cuts the
// file at the current position. Open refuses anything but a regular file with error 5.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/host_files.h"
#include "pc/dos_errors.h"
#include "pc/short_string.h"
#include "vpc/parts/machine_calls.h"

// kCreate stands for both creates.
enum class DosOperation { kOpen, kCreate, kFileSize, kSeek, kRead, kWrite, kClose, kDelete };

enum class HostCall { kOpen, kRead, kWrite, kSeek, kStat, kClose, kUnlink };
// The DOS error for a host errno after the given kind of call:
//
//   ENOENT                                      2  file not found (3 when a directory
//                                                  on the way is missing)
//   ENOTDIR ENAMETOOLONG                        3  path not found
//   EMFILE ENFILE                               4  too many open files
//   EACCES EPERM EISDIR ELOOP ETXTBSY ENXIO
//   ENODEV EEXIST ENOTEMPTY EBUSY               5  access denied
//   EBADF on a read or write                    5  (the handle is not open that way)
//   EBADF otherwise                             6  invalid handle
//   ENOMEM                                      8  not enough memory
//   EINVAL                                      1  invalid function
//   EIO on a read                             100  disk read error
//   EIO on a write or close                   101  disk write error
//   ENOSPC EDQUOT on a create                   5  access denied (full directory)
//   ENOSPC EDQUOT EFBIG                       101  (where they are errors: a write
//                                                  that takes part of its data is none)
//   EROFS                                     150  write-protected
//   EAGAIN                                    152  drive not ready
//   ESPIPE                                    156  seek error
//   anything else, EIO elsewhere              162  hardware failure
uint16_t DosErrorFor(int host_errno, HostCall call);

class DosFiles final : public DosFileCalls {
 public:
  static constexpr int kMaxHandles = 15;
  static constexpr uint16_t kFirstHandle = 5;

  DosFiles() { SetCurrentDirectory("."); }
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;
  ~DosFiles();  // closes what the program left open

  // A directory that cannot be opened makes every bare name a path not found (error 3).
  void SetCurrentDirectory(const std::filesystem::path& directory);
  const std::filesystem::path& CurrentDirectory() const { return current_directory_; }
  // Empty: the running executable. The file is opened here and the
  // program's path leads to that open file. A path longer than a DOS path can be is not
  // found (error 3); a file that cannot be opened keeps its name, to fail when opened.
  void SetProgramPath(const std::filesystem::path& path);

  uint16_t ProgramPath(ShortString& path) const override;
  uint16_t Open(const ShortString& path, uint16_t& handle) override;
  uint16_t Create(const ShortString& path, uint16_t& handle) override;
  uint16_t CreateNew(const ShortString& path, uint16_t& handle) override;
  uint16_t FileSize(uint16_t handle, int32_t& size) override;
  uint16_t Seek(uint16_t handle, int32_t position) override;
  uint16_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& bytes_read) override;
  uint16_t Write(uint16_t handle,
                 const void* buffer,
                 uint16_t count,
                 uint16_t& bytes_written) override;
  uint16_t Close(uint16_t handle) override;
  uint16_t Delete(const ShortString& path) override;

  // Makes the `nth` (1 = next) call of `operation` from now fail with `error`, touching
  // nothing on disk (a failed close leaves the handle open). For reaching failures that the
  // host (as root, say) would not give. One injection at a time: a new one replaces it.
  void FailOperation(DosOperation operation, uint16_t error, int nth = 1);
  int OpenHandles() const { return static_cast<int>(open_.size()); }

  // Deletes every file this machine created that is still the file it created (the same
  // device and inode); a file another run has taken over by its name stays.
  void RemoveCreatedFiles();

  // The host's errno of the last write the disk took only part of (a full disk, a
  // file-size limit), which DOS reports as a short count and no error; 0 when none.
  int ShortWriteErrno() const { return short_write_errno_; }

 private:
  std::optional<uint16_t> InjectedFailure(DosOperation operation);
  std::filesystem::path Resolve(const ShortString& path) const;
  uint16_t NameError(int host_errno, HostCall call, const std::filesystem::path& name) const;
  std::optional<uint16_t> FreeHandle() const;
  // Opens `path` as a DOS handle in the host's `mode` (a write mode: one of the creates;
  // `cut`: emptied once it is known to be a file that may be written over).
  uint16_t OpenRegular(DosOperation operation,
                       const ShortString& path,
                       host_files::OpenMode mode,
                       bool cut,
                       uint16_t& handle);
  // A file this machine created, known by its identity, so that no later file can be taken
  // for it while the machine looks for it by name.
  struct CreatedFile {
    std::filesystem::path name;
    host_files::Identity identity;
  };
  void Forget(std::vector<CreatedFile>::iterator file);
  // Where `file` stands now: true when its name still holds the file that was created.
  bool StillCreated(const CreatedFile& file) const;
  // Whether a DOS handle holds open the file that `name` stands for.
  bool HeldOpen(const std::filesystem::path& name) const;

  struct OpenFile {
    host_files::Handle file = host_files::kNone;
    host_files::Identity identity;  // not held: the open file keeps it
  };

  std::filesystem::path current_directory_ = ".";
  std::filesystem::path program_path_;
  host_files::Handle program_file_ = host_files::kNone;  // open from the set-up on
  std::vector<CreatedFile> created_;
  host_files::Folder directory_;  // the current directory, which bare names resolve in
  std::map<uint16_t, OpenFile> open_;
  struct Injection {
    DosOperation operation = DosOperation::kOpen;
    uint16_t error = 0;
    int countdown = 0;
  };
  std::optional<Injection> injection_;
  int short_write_errno_ = 0;
};
