// DOS file handles over the host's files. DOS hands out the lowest free handle, refuses
// more than the process's handle table holds, and reports every failure as a small error
// number. A block write that the disk can take only in part is no error on DOS: the call
// returns the count it wrote, and the caller must compare. A write of zero bytes sets the
// file's end at the current position.

#include "vpc/parts/dos_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

namespace hf = host_files;

struct ErrorMapping {
  int host_errno;
  uint16_t error;
  std::optional<HostCall> call;  // empty: after any call
};

// First matching row wins, so call-specific rows come before the general ones. An errno
// that no row names is a hardware failure.
constexpr auto kErrorTable = std::to_array<ErrorMapping>({
    {ENOENT, DosError::kFileNotFound, {}},  // 3 instead when the directory is missing
    {ENOTDIR, DosError::kPathNotFound, {}},
    {ENAMETOOLONG, DosError::kPathNotFound, {}},
    {EMFILE, DosError::kTooManyOpenFiles, {}},
    {ENFILE, DosError::kTooManyOpenFiles, {}},
    {EACCES, DosError::kAccessDenied, {}},
    {EPERM, DosError::kAccessDenied, {}},
    {EISDIR, DosError::kAccessDenied, {}},
    {ELOOP, DosError::kAccessDenied, {}},
    {ETXTBSY, DosError::kAccessDenied, {}},
    {ENXIO, DosError::kAccessDenied, {}},  // a device or pipe with no one behind it
    {ENODEV, DosError::kAccessDenied, {}},
    {EEXIST, DosError::kAccessDenied, {}},
    {ENOTEMPTY, DosError::kAccessDenied, {}},
    {EBUSY, DosError::kAccessDenied, {}},
    // The handle is ours and open: the host refuses the direction it was opened for.
    {EBADF, DosError::kAccessDenied, HostCall::kRead},
    {EBADF, DosError::kAccessDenied, HostCall::kWrite},
    {EBADF, DosError::kInvalidHandle, {}},
    {EROFS, DosError::kWriteProtected, {}},
    {EIO, DosError::kDiskReadError, HostCall::kRead},
    {EIO, DosError::kDiskWriteError, HostCall::kWrite},
    {EIO, DosError::kDiskWriteError, HostCall::kClose},  // data written earlier was lost
    // Creating a name in a full directory or disk: DOS's create answers access denied.
    {ENOSPC, DosError::kAccessDenied, HostCall::kOpen},
    {host_files::kQuotaErrno, DosError::kAccessDenied, HostCall::kOpen},
    {ENOSPC, DosError::kDiskWriteError, {}},
    {host_files::kQuotaErrno, DosError::kDiskWriteError, {}},
    {EFBIG, DosError::kDiskWriteError, {}},
    {ENOMEM, DosError::kNotEnoughMemory, {}},
    {EINVAL, DosError::kInvalidFunction, {}},
    {ESPIPE, DosError::kSeekError, {}},
    {EAGAIN, DosError::kDriveNotReady, {}},
});

bool IsShortWriteErrno(int host_errno) {
  return host_errno == ENOSPC || host_errno == EFBIG || host_errno == hf::kQuotaErrno ||
         host_errno == EAGAIN;
}

// Create-new found the name taken: a file that the create could write over is DOS's "file
// exists"; a link, a directory, a special or read-only file is refused as the create
// refuses it.
uint16_t TakenNameError(const hf::Folder& folder, const std::filesystem::path& name) {
  hf::Status status;
  if (hf::StatusAt(folder, name, status) == 0 && status.regular && !status.read_only &&
      status.links == 1) {
    return DosError::kFileExists;
  }
  return DosError::kAccessDenied;
}

std::string HostName(const ShortString& path) {
  std::string name;
  for (int i = 0; i < path.Length(); ++i) {
    const char c = static_cast<char>(path[i]);
    name.push_back(c == '\\' ? '/' : c);
  }
  return name;
}

}  // namespace

uint16_t DosErrorFor(int host_errno, HostCall call) {
  for (const ErrorMapping& row : kErrorTable) {
    if (row.host_errno == host_errno && (!row.call || *row.call == call)) {
      return row.error;
    }
  }
  return DosError::kHardwareFailure;
}

DosFiles::~DosFiles() {
  for (auto& [handle, open] : open_) {
    hf::Close(open.file);
  }
  hf::CloseFolder(directory_);
  if (program_file_ != hf::kNone) {
    hf::Close(program_file_);
  }
  for (CreatedFile& file : created_) {
    hf::Forget(file.identity);
  }
}

void DosFiles::SetProgramPath(const std::filesystem::path& path) {
  program_path_ = path;
  if (program_file_ != hf::kNone) {
    hf::Close(program_file_);
    program_file_ = hf::kNone;
  }
  if (path.string().size() > ShortString::kMaxLength) {
    return;
  }
  hf::Handle file = hf::kNone;
  if (hf::OpenProgram(path, file) != 0) {
    return;
  }
  hf::Status status;
  if (hf::StatusOf(file, status) != 0 || !status.regular) {
    hf::Close(file);
    return;
  }
  program_file_ = file;
}

void DosFiles::SetCurrentDirectory(const std::filesystem::path& directory) {
  current_directory_ = directory;
  hf::CloseFolder(directory_);
  hf::OpenFolder(directory, directory_);
}

uint16_t DosFiles::ProgramPath(ShortString& path) const {
  std::string text = program_path_.string();
  if (text.size() > ShortString::kMaxLength) {
    return DosError::kPathNotFound;
  }
  text = hf::NameOfOpenProgram(program_file_, program_path_);
  if (text.size() > ShortString::kMaxLength) {
    return DosError::kPathNotFound;
  }
  path = ShortString(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return DosError::kNone;
}

bool DosFiles::StillCreated(const CreatedFile& file) const {
  return hf::StillNamed(directory_, file.name, file.identity);
}

bool DosFiles::HeldOpen(const std::filesystem::path& name) const {
  return std::any_of(open_.begin(), open_.end(), [&](const auto& entry) {
    return hf::StillNamed(directory_, name, entry.second.identity);
  });
}

void DosFiles::Forget(std::vector<CreatedFile>::iterator file) {
  hf::Forget(file->identity);
  created_.erase(file);
}

void DosFiles::RemoveCreatedFiles() {
  while (!created_.empty()) {
    if (StillCreated(created_.back())) {
      hf::Remove(directory_, created_.back().name);
    }
    Forget(created_.end() - 1);
  }
}

std::optional<uint16_t> DosFiles::InjectedFailure(DosOperation operation) {
  if (!injection_ || injection_->operation != operation) {
    return std::nullopt;
  }
  if (--injection_->countdown > 0) {
    return std::nullopt;
  }
  const uint16_t error = injection_->error;
  injection_.reset();
  return error;
}

void DosFiles::FailOperation(DosOperation operation, uint16_t error, int nth) {
  injection_ = Injection{.operation = operation, .error = error, .countdown = nth < 1 ? 1 : nth};
}

std::filesystem::path DosFiles::Resolve(const ShortString& path) const {
  return std::filesystem::path(HostName(path));
}

uint16_t DosFiles::NameError(int host_errno,
                             HostCall call,
                             const std::filesystem::path& name) const {
  if (host_errno == ENOENT) {
    // DOS tells a missing file from a missing directory on the way to it.
    const std::filesystem::path parent = name.parent_path();
    if (!parent.empty() && !hf::IsFolderAt(directory_, parent)) {
      return DosError::kPathNotFound;
    }
  }
  return DosErrorFor(host_errno, call);
}

std::optional<uint16_t> DosFiles::FreeHandle() const {
  if (static_cast<int>(open_.size()) >= kMaxHandles) {
    return std::nullopt;
  }
  uint16_t handle = kFirstHandle;
  while (open_.count(handle) != 0) {
    ++handle;
  }
  return handle;
}

uint16_t DosFiles::OpenRegular(DosOperation operation,
                               const ShortString& path,
                               hf::OpenMode mode,
                               bool cut,
                               uint16_t& handle) {
  if (auto error = InjectedFailure(operation)) {
    return *error;
  }
  const std::optional<uint16_t> free_handle = FreeHandle();
  if (!free_handle) {
    return DosError::kTooManyOpenFiles;
  }
  const std::filesystem::path name = Resolve(path);
  if (!directory_.opened && !name.is_absolute()) {
    return DosError::kPathNotFound;
  }
  hf::Handle file = hf::kNone;
  if (const int failed = hf::Open(directory_, name, mode, file); failed != 0) {
    return failed == EEXIST ? TakenNameError(directory_, name)
                            : NameError(failed, HostCall::kOpen, name);
  }
  hf::Status status;
  const bool creating = mode != hf::OpenMode::kRead;
  if (hf::StatusOf(file, status) != 0 || !status.regular ||
      (creating && (status.read_only || status.links > 1))) {
    // A hard link reaches another file as surely as a symbolic one.
    hf::Close(file);
    return DosError::kAccessDenied;
  }
  if (cut) {
    if (const int failed = hf::Truncate(file, 0); failed != 0) {
      hf::Close(file);
      return DosErrorFor(failed, HostCall::kOpen);
    }
  }
  OpenFile open{.file = file, .identity = {}};
  hf::Identify(file, open.identity, false);
  if (creating) {
    // The name now stands for this file, whatever it stood for before.
    const auto earlier = std::find_if(created_.begin(), created_.end(),
                                      [&](const CreatedFile& known) { return known.name == name; });
    if (earlier != created_.end()) {
      Forget(earlier);
    }
    CreatedFile created{.name = name, .identity = {}};
    if (hf::Identify(file, created.identity, true) == 0) {
      created_.push_back(std::move(created));
    }
  }
  open_[*free_handle] = open;
  handle = *free_handle;
  return DosError::kNone;
}

uint16_t DosFiles::Open(const ShortString& path, uint16_t& handle) {
  return OpenRegular(DosOperation::kOpen, path, hf::OpenMode::kRead, false, handle);
}

uint16_t DosFiles::Create(const ShortString& path, uint16_t& handle) {
  // Never through a link: the name must be a regular file in this directory. Cut only once
  // it is known to be one, so that a refused name is left as it was.
  return OpenRegular(DosOperation::kCreate, path, hf::OpenMode::kWrite, true, handle);
}

uint16_t DosFiles::CreateNew(const ShortString& path, uint16_t& handle) {
  return OpenRegular(DosOperation::kCreate, path, hf::OpenMode::kWriteNew, false, handle);
}

uint16_t DosFiles::FileSize(uint16_t handle, int32_t& size) {
  if (auto error = InjectedFailure(DosOperation::kFileSize)) {
    return *error;
  }
  const auto it = open_.find(handle);
  if (it == open_.end()) {
    return DosError::kInvalidHandle;
  }
  hf::Status status;
  if (const int failed = hf::StatusOf(it->second.file, status); failed != 0) {
    return DosErrorFor(failed, HostCall::kStat);
  }
  size = status.size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(status.size);
  return DosError::kNone;
}

uint16_t DosFiles::Seek(uint16_t handle, int32_t position) {
  if (auto error = InjectedFailure(DosOperation::kSeek)) {
    return *error;
  }
  const auto it = open_.find(handle);
  if (it == open_.end()) {
    return DosError::kInvalidHandle;
  }
  if (const int failed = hf::Seek(it->second.file, position); failed != 0) {
    return DosErrorFor(failed, HostCall::kSeek);
  }
  return DosError::kNone;
}

uint16_t DosFiles::Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& bytes_read) {
  bytes_read = 0;
  if (auto error = InjectedFailure(DosOperation::kRead)) {
    return *error;
  }
  const auto it = open_.find(handle);
  if (it == open_.end()) {
    return DosError::kInvalidHandle;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (bytes_read < count) {
    std::size_t n = 0;
    if (const int failed = hf::Read(it->second.file, bytes + bytes_read, count - bytes_read, n);
        failed != 0) {
      return DosErrorFor(failed, HostCall::kRead);
    }
    if (n == 0) {
      break;  // end of file
    }
    bytes_read = static_cast<uint16_t>(bytes_read + n);
  }
  return DosError::kNone;
}

uint16_t DosFiles::Write(uint16_t handle,
                         const void* buffer,
                         uint16_t count,
                         uint16_t& bytes_written) {
  bytes_written = 0;
  if (auto error = InjectedFailure(DosOperation::kWrite)) {
    return *error;
  }
  const auto it = open_.find(handle);
  if (it == open_.end()) {
    return DosError::kInvalidHandle;
  }
  const hf::Handle file = it->second.file;
  if (count == 0) {
    int64_t position = 0;
    int failed = hf::Tell(file, position);
    if (failed == 0) {
      failed = hf::Truncate(file, position);
    }
    return failed == 0 ? DosError::kNone : DosErrorFor(failed, HostCall::kWrite);
  }
  std::size_t written = 0;
  const int failed = hf::Write(file, buffer, count, written);
  bytes_written = static_cast<uint16_t>(written);
  if (failed == 0) {
    if (written < count) {
      short_write_errno_ = ENOSPC;  // the disk took what it could
    }
    return DosError::kNone;
  }
  if (IsShortWriteErrno(failed)) {
    short_write_errno_ = failed;  // DOS reports the count, not an error
    return DosError::kNone;
  }
  return DosErrorFor(failed, HostCall::kWrite);
}

uint16_t DosFiles::Close(uint16_t handle) {
  if (auto error = InjectedFailure(DosOperation::kClose)) {
    return *error;
  }
  const auto it = open_.find(handle);
  if (it == open_.end()) {
    return DosError::kInvalidHandle;
  }
  const hf::Handle file = it->second.file;
  open_.erase(it);
  // The file is closed even when the host reports an error.
  if (const int failed = hf::Close(file); failed != 0 && failed != EINTR) {
    return DosErrorFor(failed, HostCall::kClose);
  }
  return DosError::kNone;
}

uint16_t DosFiles::Delete(const ShortString& path) {
  if (auto error = InjectedFailure(DosOperation::kDelete)) {
    return *error;
  }
  const std::filesystem::path name = Resolve(path);
  if (!directory_.opened && !name.is_absolute()) {
    return DosError::kPathNotFound;
  }
  const auto created = std::find_if(created_.begin(), created_.end(),
                                    [&](const CreatedFile& file) { return file.name == name; });
  if (created != created_.end() && !StillCreated(*created)) {
    Forget(created);  // another run has removed it, and perhaps made its own
    return DosError::kNone;
  }
  hf::Status status;
  if (hf::StatusAt(directory_, name, status) == 0 && status.regular &&
      (status.read_only || HeldOpen(name))) {
    return DosError::kAccessDenied;
  }
  if (const int failed = hf::Remove(directory_, name); failed != 0) {
    return NameError(failed, HostCall::kUnlink, name);
  }
  if (created != created_.end()) {
    Forget(created);
  }
  return DosError::kNone;
}
