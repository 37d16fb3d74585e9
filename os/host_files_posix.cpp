// The host's files on POSIX: descriptors, names resolved against an open folder.

#include "os/host_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace host_files {
namespace {

// Wraps POSIX descriptor calls so that the public calls returning int give 0 or errno and hand
// their results out by reference. A Handle is the descriptor number itself. Names go through
// FolderOf to the "at" calls, so they resolve in the folder that OpenFolder holds open, and both
// status calls turn their stat into a Status in Fill. Nothing is kept here between calls: the
// caller owns each Folder, Handle and Identity and gives them back with CloseFolder, Close and
// Forget.
int Descriptor(Handle handle) {
  return static_cast<int>(handle);
}

// An absolute name does not depend on the folder, so it works even with a Folder that is not open.
// A relative name with a closed folder goes out with descriptor -1 and fails with EBADF instead of
// landing in the working directory.
int FolderOf(const Folder& folder, const std::filesystem::path& name) {
  return name.is_absolute() ? AT_FDCWD : Descriptor(folder.handle);
}

void Fill(const struct stat& info, Status& status) {
  status.regular = S_ISREG(info.st_mode);
  status.directory = S_ISDIR(info.st_mode);
  // Root's writes pass the host's own check, so the owner's bit is looked at itself.
  status.read_only = (info.st_mode & S_IWUSR) == 0;
  status.links = info.st_nlink;
  status.size = info.st_size;
}

// Linux's /proc link for an open descriptor: it leads to the open file itself, even when its name
// has since been changed or removed.
std::string DescriptorPath(Handle file) {
  return "/proc/self/fd/" + std::to_string(file);
}

}  // namespace

int OpenFolder(const std::filesystem::path& path, Folder& folder) {
  folder.path = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folder.handle = fd;
  folder.opened = fd >= 0;
  return fd >= 0 ? 0 : errno;
}

// Resetting to a fresh Folder clears `opened`, so a second close does nothing and cannot close a
// descriptor number reused meanwhile.
void CloseFolder(Folder& folder) {
  if (folder.opened) {
    ::close(Descriptor(folder.handle));
  }
  folder = Folder{};
}

int Open(const Folder& folder, const std::filesystem::path& name, OpenMode mode, Handle& file) {
  int flags = O_RDONLY;
  // No O_TRUNC here: an existing file keeps its contents until the caller calls Truncate.
  if (mode == OpenMode::kWrite) {
    flags = O_WRONLY | O_CREAT | O_NOFOLLOW;
  } else if (mode == OpenMode::kWriteNew) {
    flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  }
  // Non-blocking so that a pipe of that name cannot hold the program up; the caller refuses
  // anything but a regular file once it is open.
  const int fd =
      ::openat(FolderOf(folder, name), name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    return errno;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file = fd;
  return 0;
}

int Close(Handle file) {
  return ::close(Descriptor(file)) == 0 ? 0 : errno;
}

int StatusOf(Handle file, Status& status) {
  struct stat info {};
  if (::fstat(Descriptor(file), &info) != 0) {
    return errno;
  }
  Fill(info, status);
  return 0;
}

int StatusAt(const Folder& folder, const std::filesystem::path& name, Status& status) {
  struct stat info {};
  if (::fstatat(FolderOf(folder, name), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  Fill(info, status);
  return 0;
}

bool IsFolderAt(const Folder& folder, const std::filesystem::path& name) {
  struct stat info {};
  return ::fstatat(FolderOf(folder, name), name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// Flag 0 removes a file or the link itself, not a folder. POSIX asks for write permission on the
// folder, not on the file, so a read-only file goes too unless the caller looks at
// Status::read_only first.
int Remove(const Folder& folder, const std::filesystem::path& name) {
  return ::unlinkat(FolderOf(folder, name), name.c_str(), 0) == 0 ? 0 : errno;
}

int Seek(Handle file, int64_t position) {
  return ::lseek(Descriptor(file), static_cast<off_t>(position), SEEK_SET) < 0 ? errno : 0;
}

int Tell(Handle file, int64_t& position) {
  const off_t at = ::lseek(Descriptor(file), 0, SEEK_CUR);
  if (at < 0) {
    return errno;
  }
  position = at;
  return 0;
}

int Truncate(Handle file, int64_t size) {
  return ::ftruncate(Descriptor(file), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

// A signal that interrupts the call before any data came only repeats it. A short read is returned
// as it is, so fewer than `count` bytes does not by itself mean the end of the file.
int Read(Handle file, void* buffer, std::size_t count, std::size_t& read) {
  read = 0;
  for (;;) {
    const ssize_t n = ::read(Descriptor(file), buffer, count);
    if (n >= 0) {
      read = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) {
      return errno;
    }
  }
}

int Write(Handle file, const void* buffer, std::size_t count, std::size_t& written) {
  written = 0;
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
  int failed = 0;

  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // A short write is followed by another for the rest, which brings out the reason. With 512 bytes
  // asked and room for 300, the first pass writes 300, the second asks for 212 and gets ENOSPC:
  // the result is ENOSPC with `written` at 300.
  while (written < count) {
    const ssize_t n = ::write(Descriptor(file), bytes + written, count - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n == 0) {
      break;  // the disk took what it could
    }
    // Saved at once, because the signal calls below may change errno.
    failed = errno;
    hit_limit = failed == EFBIG;
    break;
  }

  // The blocked signal is still pending and would be delivered as soon as the mask is restored, so
  // it is taken off first; the zero timeout ends the loop when none is left. If the caller had it
  // blocked already, a pending one may be the caller's and stays.
  if (hit_limit && !was_blocked) {
    const timespec no_wait{};
    while (sigtimedwait(&file_size_signal, nullptr, &no_wait) == SIGXFSZ) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  return failed;
}

int Identify(Handle file, Identity& identity, bool hold) {
  struct stat info {};
  if (::fstat(Descriptor(file), &info) != 0) {
    return errno;
  }
  identity.device = info.st_dev;
  identity.file = info.st_ino;
  identity.held = kNone;
  if (hold) {
    // O_PATH gives a second descriptor for the same inode without opening it for reading or
    // writing. Going through the descriptor's path rather than the file's name means a rename
    // cannot make it hold another file.
    const int held = ::open(DescriptorPath(file).c_str(), O_PATH | O_CLOEXEC);
    if (held < 0) {
      return errno;
    }
    identity.held = held;
  }
  return 0;
}

void Forget(Identity& identity) {
  if (identity.held != kNone) {
    ::close(Descriptor(identity.held));
  }
  identity = Identity{};
}

// Device and inode together name a file, as inode numbers repeat across devices. The name's own
// entry is compared, so a link put in the file's place does not match, nor does a missing name.
bool StillNamed(const Folder& folder, const std::filesystem::path& name, const Identity& identity) {
  struct stat named {};
  if (::fstatat(FolderOf(folder, name), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (identity.held != kNone) {
    struct stat held {};
    return ::fstat(Descriptor(identity.held), &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
  }
  return named.st_dev == identity.device && named.st_ino == identity.file;
}

int OpenProgram(const std::filesystem::path& path, Handle& file) {
  const int fd = ::open(path.empty() ? "/proc/self/exe" : path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  file = fd;
  return 0;
}

// With an open file the name is good only in this process and while `file` stays open, since it
// holds the descriptor's number.
std::string NameOfOpenProgram(Handle file, const std::filesystem::path& path) {
  if (file != kNone) {
    return DescriptorPath(file);
  }
  return path.empty() ? std::string("/proc/self/exe") : path.string();
}

}  // namespace host_files
