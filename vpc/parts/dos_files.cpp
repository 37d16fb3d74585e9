// DOS file handles over host descriptors. DOS hands out the lowest free handle, refuses
// more than the process's handle table holds, and reports every failure as a small error
// number. A block write that the disk can take only in part is no error on DOS: the call
// returns the count it wrote, and the caller must compare. A write of zero bytes sets the
// file's end at the current position.

#include "vpc/parts/dos_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace {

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
    {EDQUOT, DosError::kAccessDenied, HostCall::kOpen},
    {ENOSPC, DosError::kDiskWriteError, {}},
    {EDQUOT, DosError::kDiskWriteError, {}},
    {EFBIG, DosError::kDiskWriteError, {}},
    {ENOMEM, DosError::kNotEnoughMemory, {}},
    {EINVAL, DosError::kInvalidFunction, {}},
    {ESPIPE, DosError::kSeekError, {}},
    {EAGAIN, DosError::kDriveNotReady, {}},
});

// DOS's read-only attribute, as the host shows it: no write permission for the owner.
// Root's writes pass the host's own check, so the services look for themselves.
bool IsReadOnly(const struct stat& info) {
  return (info.st_mode & S_IWUSR) == 0;
}

bool IsShortWriteErrno(int host_errno) {
  return host_errno == ENOSPC || host_errno == EFBIG || host_errno == EDQUOT ||
         host_errno == EAGAIN;
}

// Create-new found the name taken: a file that the create could write over is DOS's "file
// exists"; a link, a directory, a special or read-only file is refused as the create
// refuses it.
uint16_t TakenNameError(int directory, const std::filesystem::path& name) {
  struct stat info {};
  if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(info.st_mode) && !IsReadOnly(info) && info.st_nlink == 1) {
    return DosError::kFileExists;
  }
  return DosError::kAccessDenied;
}

std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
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
  for (const auto& [handle, fd] : open_) {
    ::close(fd);
  }
  if (directory_fd_ >= 0) {
    ::close(directory_fd_);
  }
  if (program_fd_ >= 0) {
    ::close(program_fd_);
  }
  for (const CreatedFile& file : created_) {
    ::close(file.fd);
  }
}

void DosFiles::SetProgramPath(const std::filesystem::path& path) {
  program_path_ = path;
  if (program_fd_ >= 0) {
    ::close(program_fd_);
    program_fd_ = -1;
  }
  if (path.string().size() > ShortString::kMaxLength) {
    return;
  }
  const int fd = ::open(path.empty() ? "/proc/self/exe" : path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd);
    return;
  }
  program_fd_ = fd;
}

void DosFiles::SetCurrentDirectory(const std::filesystem::path& directory) {
  current_directory_ = directory;
  if (directory_fd_ >= 0) {
    ::close(directory_fd_);
  }
  directory_fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

uint16_t DosFiles::ProgramPath(ShortString& path) const {
  std::string text = program_path_.string();
  if (text.size() > ShortString::kMaxLength) {
    return DosError::kPathNotFound;
  }
  if (program_fd_ >= 0) {
    text = DescriptorPath(program_fd_);
  } else if (text.empty()) {
    text = "/proc/self/exe";
  }
  path = ShortString(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return DosError::kNone;
}

bool DosFiles::StillCreated(const CreatedFile& file) const {
  struct stat named {};
  struct stat held {};
  return ::fstatat(DirectoryFor(file.name), file.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(file.fd, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void DosFiles::Forget(std::vector<CreatedFile>::iterator file) {
  ::close(file->fd);
  created_.erase(file);
}

void DosFiles::RemoveCreatedFiles() {
  while (!created_.empty()) {
    if (StillCreated(created_.back())) {
      ::unlinkat(DirectoryFor(created_.back().name), created_.back().name.c_str(), 0);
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

int DosFiles::DirectoryFor(const std::filesystem::path& name) const {
  return name.is_absolute() ? AT_FDCWD : directory_fd_;
}

uint16_t DosFiles::NameError(int host_errno,
                             HostCall call,
                             const std::filesystem::path& name) const {
  if (host_errno == ENOENT) {
    // DOS tells a missing file from a missing directory on the way to it.
    const std::filesystem::path parent = name.parent_path();
    if (!parent.empty()) {
      struct stat info {};
      if (::fstatat(DirectoryFor(name), parent.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode)) {
        return DosError::kPathNotFound;
      }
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
                               int flags,
                               uint16_t& handle) {
  if (auto error = InjectedFailure(operation)) {
    return *error;
  }
  const std::optional<uint16_t> free_handle = FreeHandle();
  if (!free_handle) {
    return DosError::kTooManyOpenFiles;
  }
  const std::filesystem::path name = Resolve(path);
  const int directory = DirectoryFor(name);
  if (directory < 0 && directory != AT_FDCWD) {
    return DosError::kPathNotFound;
  }
  // Non-blocking so that a pipe of that name cannot hold the program up; anything but a
  // regular file is refused once it is open.
  const int fd =
      ::openat(directory, name.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    return errno == EEXIST ? TakenNameError(directory, name)
                           : NameError(errno, HostCall::kOpen, name);
  }
  struct stat info {};
  const bool creating = (flags & O_CREAT) != 0;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (creating && (IsReadOnly(info) || info.st_nlink > 1))) {
    // A hard link reaches another file as surely as a symbolic one.
    ::close(fd);
    return DosError::kAccessDenied;
  }
  if (creating && (flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
    const int truncate_errno = errno;
    ::close(fd);
    return DosErrorFor(truncate_errno, HostCall::kOpen);
  }
  if (creating) {
    // The name now stands for this file, whatever it stood for before.
    const auto earlier = std::find_if(created_.begin(), created_.end(),
                                      [&](const CreatedFile& file) { return file.name == name; });
    if (earlier != created_.end()) {
      Forget(earlier);
    }
    const int held = ::open(DescriptorPath(fd).c_str(), O_PATH | O_CLOEXEC);
    if (held >= 0) {
      created_.push_back(CreatedFile{.name = name, .fd = held});
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  open_[*free_handle] = fd;
  handle = *free_handle;
  return DosError::kNone;
}

uint16_t DosFiles::Open(const ShortString& path, uint16_t& handle) {
  return OpenRegular(DosOperation::kOpen, path, O_RDONLY, handle);
}

uint16_t DosFiles::Create(const ShortString& path, uint16_t& handle) {
  // Never through a link: the name must be a regular file in this directory. Cut only once
  // it is known to be one, so that a refused name is left as it was.
  return OpenRegular(DosOperation::kCreate, path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_TRUNC,
                     handle);
}

uint16_t DosFiles::CreateNew(const ShortString& path, uint16_t& handle) {
  return OpenRegular(DosOperation::kCreate, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, handle);
}

uint16_t DosFiles::FileSize(uint16_t handle, int32_t& size) {
  if (auto error = InjectedFailure(DosOperation::kFileSize)) {
    return *error;
  }
  const auto it = open_.find(handle);
  if (it == open_.end()) {
    return DosError::kInvalidHandle;
  }
  struct stat info {};
  if (::fstat(it->second, &info) != 0) {
    return DosErrorFor(errno, HostCall::kStat);
  }
  size = info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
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
  if (::lseek(it->second, position, SEEK_SET) < 0) {
    return DosErrorFor(errno, HostCall::kSeek);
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
    const ssize_t n = ::read(it->second, bytes + bytes_read, count - bytes_read);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return DosErrorFor(errno, HostCall::kRead);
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
  const int fd = it->second;
  if (count == 0) {
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(fd, position) != 0) {
      return DosErrorFor(errno, HostCall::kWrite);
    }
    return DosError::kNone;
  }

  // Past a file-size limit the kernel raises SIGXFSZ, which would end the process. Keep it
  // blocked on this thread for the write and take it back off afterwards, so the limit
  // shows as the short write it is, without touching how the process handles signals.
  sigset_t file_size_signal;
  sigemptyset(&file_size_signal);
  sigaddset(&file_size_signal, SIGXFSZ);
  sigset_t previous_mask;
  pthread_sigmask(SIG_BLOCK, &file_size_signal, &previous_mask);
  const bool was_blocked = sigismember(&previous_mask, SIGXFSZ) == 1;
  bool hit_limit = false;
  uint16_t error = DosError::kNone;

  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (bytes_written < count) {
    const ssize_t n = ::write(fd, bytes + bytes_written, count - bytes_written);
    if (n > 0) {
      bytes_written = static_cast<uint16_t>(bytes_written + n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == EFBIG) {
      hit_limit = true;
    }
    if (n == 0 || IsShortWriteErrno(errno)) {
      short_write_errno_ = n == 0 ? ENOSPC : errno;
      break;  // the disk took what it could: DOS reports the count, not an error
    }
    error = DosErrorFor(errno, HostCall::kWrite);
    break;
  }

  if (hit_limit && !was_blocked) {
    const timespec no_wait{};
    while (sigtimedwait(&file_size_signal, nullptr, &no_wait) == SIGXFSZ) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  return error;
}

uint16_t DosFiles::Close(uint16_t handle) {
  if (auto error = InjectedFailure(DosOperation::kClose)) {
    return *error;
  }
  const auto it = open_.find(handle);
  if (it == open_.end()) {
    return DosError::kInvalidHandle;
  }
  const int fd = it->second;
  open_.erase(it);
  // The descriptor is gone even when close reports an error.
  if (::close(fd) != 0 && errno != EINTR) {
    return DosErrorFor(errno, HostCall::kClose);
  }
  return DosError::kNone;
}

uint16_t DosFiles::Delete(const ShortString& path) {
  if (auto error = InjectedFailure(DosOperation::kDelete)) {
    return *error;
  }
  const std::filesystem::path name = Resolve(path);
  const int directory = DirectoryFor(name);
  if (directory < 0 && directory != AT_FDCWD) {
    return DosError::kPathNotFound;
  }
  const auto created = std::find_if(created_.begin(), created_.end(),
                                    [&](const CreatedFile& file) { return file.name == name; });
  if (created != created_.end() && !StillCreated(*created)) {
    Forget(created);  // another run has removed it, and perhaps made its own
    return DosError::kNone;
  }
  struct stat info {};
  if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(info.st_mode) && IsReadOnly(info)) {
    return DosError::kAccessDenied;
  }
  if (::unlinkat(directory, name.c_str(), 0) != 0) {
    return NameError(errno, HostCall::kUnlink, name);
  }
  if (created != created_.end()) {
    Forget(created);
  }
  return DosError::kNone;
}
