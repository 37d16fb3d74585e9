// The host's files on Windows: HANDLEs from CreateFileW, names resolved against the
// folder's path. Every file is opened sharing reading, writing and deleting, so that the
// layer's own handles stand in no one's way: which open file may be deleted is the DOS
// layer's rule, not Windows'.

#include "os/host_files.h"

#include <windows.h>

#include <array>

namespace host_files {
namespace {

// Does the same work with Win32 calls: the public calls returning int give 0 or an errno that
// LastErrno looks up in kErrnoTable. Names are joined to the folder's path by InFolder, since a
// Folder here holds no handle, and attributes from either status call become a Status in Fill.
// Open handles belong to the caller until Close; folders and identities own nothing, so
// CloseFolder and Forget only reset them. LastErrno reads the thread's last error, so it has to
// run before another Win32 call can change it.
HANDLE Native(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

Handle Ours(HANDLE handle) {
  return reinterpret_cast<Handle>(handle);
}

// Windows checks sharing between all handles on a file, so each open here must allow all three;
// one that left out FILE_SHARE_DELETE would make a DeleteFileW of the same file fail while it was
// open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct ErrnoOf {
  DWORD error;
  int errno_value;
};

// Several Windows errors share one errno, such as both "exists" errors giving EEXIST. An error
// without a row comes out of LastErrno as EIO.
constexpr auto kErrnoTable = std::to_array<ErrnoOf>({
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},  // the DOS layer tells the missing folder itself
    {ERROR_INVALID_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_BUSY, EBUSY},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_NEGATIVE_SEEK, EINVAL},
    {ERROR_NOT_READY, EAGAIN},
    {ERROR_CRC, EIO},
    {ERROR_READ_FAULT, EIO},
    {ERROR_WRITE_FAULT, EIO},
    {ERROR_GEN_FAILURE, EIO},
});

int LastErrno() {
  const DWORD error = GetLastError();
  for (const ErrnoOf& row : kErrnoTable) {
    if (row.error == error) {
      return row.errno_value;
    }
  }
  return EIO;
}

// The result follows the folder's path at the time of each call, so a folder renamed after
// OpenFolder is no longer found under it.
std::filesystem::path InFolder(const Folder& folder, const std::filesystem::path& name) {
  return name.is_absolute() ? name : folder.path / name;
}

// The attributes of a name without following a link at its end.
bool AttributesAt(const std::filesystem::path& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

// A reparse point, such as a symbolic link, is not a regular file, whatever it leads to. A link to
// a folder carries the directory attribute as well and so counts as a directory.
void Fill(DWORD attributes, uint64_t size, uint64_t links, Status& status) {
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  status.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.regular = !status.directory && !link && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  status.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.size = static_cast<int64_t>(size);
  status.links = links;
}

}  // namespace

// Only checks that the path is a folder at this moment; an existing path that is something else
// gives ENOTDIR. `handle` stays kNone even on success, so `opened` is what tells an open folder.
int OpenFolder(const std::filesystem::path& path, Folder& folder) {
  folder.path = path;
  folder.handle = kNone;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    folder.opened = false;
    return LastErrno();
  }
  folder.opened = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return folder.opened ? 0 : ENOTDIR;
}

void CloseFolder(Folder& folder) {
  folder = Folder{};
}

int Open(const Folder& folder, const std::filesystem::path& name, OpenMode mode, Handle& file) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  // OPEN_ALWAYS makes a missing file and leaves an existing one uncut, while CREATE_NEW fails with
  // ERROR_FILE_EXISTS, which the table turns into EEXIST.
  if (mode == OpenMode::kWrite) {
    access = GENERIC_WRITE;
    disposition = OPEN_ALWAYS;
  } else if (mode == OpenMode::kWriteNew) {
    access = GENERIC_WRITE;
    disposition = CREATE_NEW;
  }
  const std::filesystem::path path = InFolder(folder, name);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT would succeed and hand back the link itself, so
  // a link is turned down here by its attributes. For kWriteNew it simply means that the name is
  // taken.
  if (AttributesAt(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return mode == OpenMode::kWriteNew ? EEXIST : ELOOP;  // never through a link
  }
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too, so that the caller can learn from
  // StatusOf that it is one, rather than get a plain access error.
  const HANDLE handle = CreateFileW(
      path.c_str(), access, kShareAll, nullptr, disposition,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastErrno();
  }
  file = Ours(handle);
  return 0;
}

int Close(Handle file) {
  return CloseHandle(Native(file)) != 0 ? 0 : LastErrno();
}

int StatusOf(Handle file, Status& status) {
  BY_HANDLE_FILE_INFORMATION info{};
  // A console, pipe or other device has no file information to ask for. It succeeds with a default
  // Status, neither regular nor directory, so a caller that wants a regular file can refuse it.
  if (GetFileType(Native(file)) != FILE_TYPE_DISK) {
    status = Status{};
    return 0;
  }
  if (GetFileInformationByHandle(Native(file), &info) == 0) {
    return LastErrno();
  }
  // The size comes in two 32-bit halves; the high one is widened before the shift so that no bits
  // are lost. High 1 and low 5 give 4294967301.
  Fill(info.dwFileAttributes, (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
       info.nNumberOfLinks, status);
  return 0;
}

// The attribute query does not tell the number of hard links, so `links` is 1 here; StatusOf on an
// open handle gives the real count.
int StatusAt(const Folder& folder, const std::filesystem::path& name, Status& status) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!AttributesAt(InFolder(folder, name), data)) {
    return LastErrno();
  }
  Fill(data.dwFileAttributes, (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, 1, status);
  return 0;
}

bool IsFolderAt(const Folder& folder, const std::filesystem::path& name) {
  const DWORD attributes = GetFileAttributesW(InFolder(folder, name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// DeleteFileW refuses folders and files with the read-only attribute with an access error, which
// comes back as EACCES.
int Remove(const Folder& folder, const std::filesystem::path& name) {
  return DeleteFileW(InFolder(folder, name).c_str()) != 0 ? 0 : LastErrno();
}

// A position before the start of the file fails with ERROR_NEGATIVE_SEEK, given as EINVAL.
int Seek(Handle file, int64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = position;
  return SetFilePointerEx(Native(file), to, nullptr, FILE_BEGIN) != 0 ? 0 : LastErrno();
}

int Tell(Handle file, int64_t& position) {
  LARGE_INTEGER none{};
  LARGE_INTEGER at{};
  if (SetFilePointerEx(Native(file), none, &at, FILE_CURRENT) == 0) {
    return LastErrno();
  }
  position = at.QuadPart;
  return 0;
}

// SetEndOfFile cuts or extends at the file pointer, so the pointer is moved to `size` and put back
// afterwards, as POSIX ftruncate leaves it alone. After cutting 1000 bytes to 200 with the pointer
// at 600, it stands at 600 again, past the end.
int Truncate(Handle file, int64_t size) {
  int64_t position = 0;
  if (const int failed = Tell(file, position); failed != 0) {
    return failed;
  }
  if (const int failed = Seek(file, size); failed != 0) {
    return failed;
  }
  const bool cut = SetEndOfFile(Native(file)) != 0;
  // Taken before the pointer is put back, since that call could replace the last error.
  const int failed = cut ? 0 : LastErrno();
  Seek(file, position);
  return failed;
}

int Read(Handle file, void* buffer, std::size_t count, std::size_t& read) {
  DWORD got = 0;
  read = 0;
  if (ReadFile(Native(file), buffer, static_cast<DWORD>(count), &got, nullptr) == 0) {
    // The end of the file is no failure: it gives 0 with `read` still 0, the same as a successful
    // ReadFile of no bytes.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : LastErrno();
  }
  read = got;
  return 0;
}

int Write(Handle file, const void* buffer, std::size_t count, std::size_t& written) {
  written = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (written < count) {
    DWORD put = 0;
    if (WriteFile(Native(file), bytes + written, static_cast<DWORD>(count - written), &put,
                  nullptr) == 0) {
      // `written` keeps what earlier passes wrote, so a failure can come with a count above 0.
      return LastErrno();
    }
    if (put == 0) {
      break;  // the disk took what it could
    }
    written += put;
  }
  return 0;
}

int Identify(Handle file, Identity& identity, bool /*hold*/) {
  // A file's index on its volume is not given to another file while the volume keeps it;
  // no handle is kept, so that the layer never stands in a delete's way.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(Native(file), &info) == 0) {
    return LastErrno();
  }
  identity.held = kNone;
  // An index is unique only within its volume, so the volume's serial number is kept beside it and
  // StillNamed compares both.
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return 0;
}

void Forget(Identity& identity) {
  identity = Identity{};
}

bool StillNamed(const Folder& folder, const std::filesystem::path& name, const Identity& identity) {
  // Access 0 asks only for the file's information, not its data. The flags open a link itself, so
  // a link put in the file's place does not pass for it, and allow a folder to be opened and
  // compared too.
  const HANDLE handle =
      CreateFileW(InFolder(folder, name).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  Identity named;
  const bool known = Identify(Ours(handle), named, false) == 0;
  CloseHandle(handle);
  return known && named.device == identity.device && named.file == identity.file;
}

int OpenProgram(const std::filesystem::path& path, Handle& file) {
  std::filesystem::path program = path;
  if (program.empty()) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
      if (length == 0) {
        return LastErrno();
      }
      // A name that does not fit is cut and the buffer's full size returned, so only a smaller
      // length proves the name whole. Otherwise the buffer doubles, from 260 characters to 520 and
      // on, and the call is repeated.
      if (length < name.size()) {
        name.resize(length);
        break;
      }
      name.resize(name.size() * 2);
    }
    program = name;
  }
  const HANDLE handle = CreateFileW(program.c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastErrno();
  }
  file = Ours(handle);
  return 0;
}

std::string NameOfOpenProgram(Handle file, const std::filesystem::path& path) {
  // Windows keeps a running program's file from being deleted or replaced, so its name
  // stays the file's.
  if (file != kNone) {
    std::wstring name(MAX_PATH, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(Native(file), name.data(), static_cast<DWORD>(name.size()), 0);
    // A buffer too small makes the call return the size it needs, which is not below `size`; that
    // case and a failure, which returns 0, fall through to `path`.
    if (length > 0 && length < name.size()) {
      name.resize(length);
      std::string text = std::filesystem::path(name).string();
      if (text.rfind("\\\\?\\", 0) == 0) {
        text.erase(0, 4);
      }
      return text;
    }
  }
  return path.string();
}

}  // namespace host_files
