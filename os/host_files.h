#pragma once

// The host's files as the DOS layer reaches them: one implementation a system
// (host_files_posix.cpp, host_files_windows.cpp), the DOS rules kept above them. Every call
// answers 0 or the failure's errno (POSIX names; Windows' own errors are given the errno of
// the same meaning), so that one table turns either into DOS's errors.
//
// Names are opened and looked at in a folder without following a link at the end, and
// only a regular file is a file here; which of them may be written over or deleted is the
// caller's rule.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace host_files {

// An open file or folder: a descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;
inline constexpr Handle kNone = -1;

// The quota's errno; Windows' C library has none, and nothing there is mapped to it.
#ifdef EDQUOT
inline constexpr int kQuotaErrno = EDQUOT;
#else
inline constexpr int kQuotaErrno = -1;
#endif

// A folder that relative names resolve in. On POSIX it is held open, so a folder renamed
// meanwhile is still the one; Windows resolves by its path.
struct Folder {
  Handle handle = kNone;
  std::filesystem::path path;
  bool opened = false;
};

struct Status {
  bool regular = false;
  bool directory = false;
  bool read_only = false;  // no write permission for the owner; Windows' read-only attribute
  uint64_t links = 1;
  int64_t size = 0;
};

// Which file a name stood for when it was made: kept without standing in anyone's way, so
// that another run may delete or replace the file meanwhile, and no later file can be taken
// for it.
struct Identity {
  Handle held = kNone;  // POSIX: a path-only descriptor that keeps the inode's number
  uint64_t device = 0;
  uint64_t file = 0;
};

enum class OpenMode {
  kRead,      // an existing file, for reading
  kWrite,     // made when missing, kept as it is otherwise (the caller cuts it)
  kWriteNew,  // made only where the name is free: EEXIST otherwise
};

int OpenFolder(const std::filesystem::path& path, Folder& folder);
void CloseFolder(Folder& folder);

// Neither blocks on a pipe nor follows a link at the name's end (ELOOP, or the link's own
// status from StatusAt).
int Open(const Folder& folder, const std::filesystem::path& name, OpenMode mode, Handle& file);
int Close(Handle file);
int StatusOf(Handle file, Status& status);
int StatusAt(const Folder& folder, const std::filesystem::path& name, Status& status);
// StatusAt that follows links: for telling a missing folder on the way to a name.
bool IsFolderAt(const Folder& folder, const std::filesystem::path& name);
int Remove(const Folder& folder, const std::filesystem::path& name);

int Seek(Handle file, int64_t position);
int Tell(Handle file, int64_t& position);
int Truncate(Handle file, int64_t size);
// Reads up to `count` bytes; 0 read at the end of the file.
int Read(Handle file, void* buffer, std::size_t count, std::size_t& read);
// Writes all or what the disk takes: a write past a file-size limit fails with EFBIG
// rather than ending the process, and a full disk with ENOSPC.
int Write(Handle file, const void* buffer, std::size_t count, std::size_t& written);

// `hold`: the identity keeps its own hold on the file (POSIX: so that its inode's number
// is not given to another file); without, it is good while `file` stays open.
int Identify(Handle file, Identity& identity, bool hold);
void Forget(Identity& identity);
// Whether `name` in `folder` is still the file `identity` was taken of.
bool StillNamed(const Folder& folder, const std::filesystem::path& name, const Identity& identity);

// The running program's own file, opened for reading (`path` empty), or the file at `path`.
int OpenProgram(const std::filesystem::path& path, Handle& file);
// A name the program can open its own file by, the same file whatever happens to its name.
std::string NameOfOpenProgram(Handle file, const std::filesystem::path& path);

}  // namespace host_files
