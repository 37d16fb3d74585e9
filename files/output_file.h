#pragma once

// The files a tool writes for its user: each one made under a temporary name beside its
// target, created anew so that nothing already there (a file, a link planted at the name)
// is followed or reused, and renamed onto the target only once it is complete. A tool that
// is ended by a signal, or whose write fails under a full disk or a file-size limit, leaves
// none of them behind.

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// A file that cannot be checked, made, written or put in place; what() is one line.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace output_file {

// From now on every catchable signal that would end the process first removes the
// registered paths, says "TOOL: ended by SIGxxx; ..." in one line and then ends the process
// by that signal; a signal ignored when this is called stays ignored. SIGXFSZ is ignored,
// so that a file-size limit fails the write instead of killing the tool. Call it once,
// early, before other threads start.
void CleanUpOnEndingSignals(const char* tool);

// While `child` is not 0, an ending signal is passed on to that process instead (a crash of
// this one's own takes the child along), which says its line and removes its files; the
// caller waits for it and ends as it did.
void ForwardEndingSignalsTo(pid_t child);

// Registers `path` for removal by a signal ending (a directory is removed when empty, after
// what was registered later); returns its slot, or -1 when the name is too long or every
// slot is taken. Forget(slot) takes it off again.
int RemoveOnSignal(const std::filesystem::path& path, bool directory = false);
void Forget(int slot);

// Remembers the file open at `fd`, read under `name`, as one of the tool's inputs: no output
// may then be that file, by whatever name.
void NoteInput(int fd, const std::filesystem::path& name);

// The one rule for every output of every tool: it is a new name or a regular file, and it
// is none of the inputs: neither `inputs`, nor a file noted by NoteInput, nor the tool's
// own program. Anything else (a device node, a FIFO, a directory, a symbolic link, the art
// the output is made from, a file the tool carries along) is refused, left as it was.
void CheckTarget(const std::filesystem::path& target,
                 std::span<const std::filesystem::path> inputs = {});

}  // namespace output_file

// One output under way: created as TARGET.part-XXXXXX beside the target, removed again
// unless Commit put it in place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A name that reaches this very file however its directory changes, for writers that
  // take a file name (the descriptor's entry under /proc/self/fd).
  std::filesystem::path OpenName() const;
  void Write(std::span<const uint8_t> bytes);
  // Gives the file `mode` (0755 for a program; otherwise what the umask leaves of 0666),
  // flushes it and renames it onto the target.
  void Commit(bool executable);

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  int fd_ = -1;
  int slot_ = -1;
  bool committed_ = false;
};
