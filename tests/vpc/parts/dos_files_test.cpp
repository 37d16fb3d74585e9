/*
 * Exercises the DOS file layer against real files in a host directory that belongs to each TestPc.
 * The tests call DosFiles as a program would, with names and handles, and then look at the host
 * side directly to see what was made, changed or left alone. Calls return a DOS error code, 0 for
 * success, and deliver handles and byte counts through reference parameters. Beyond plain reading
 * and writing, the tests cover which files may be created over or deleted, the files a machine
 * remembers having created, injected failures and a host limit on file size.
 */
#include "vpc/parts/dos_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/test_pc.h"
#include "vpc/machine/machine.h"

namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the contents are on disk on return. An existing file is overwritten.
void WriteHostFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts up from 0 and wraps after 255, so with 300 bytes the last one is 299 - 256 = 43.
std::vector<uint8_t> Bytes(int count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

TEST(DosFiles, CreateWriteThenOpenSizeSeekReadClose) {
  TestPc pc;
  DosFiles& files = pc.machine.files;
  uint16_t handle = 0;
  ASSERT_EQ(files.Create("data.bin", handle), 0);
  EXPECT_EQ(handle, DosFiles::kFirstHandle);
  const std::vector<uint8_t> bytes = Bytes(300);
  uint16_t written = 0;
  EXPECT_EQ(files.Write(handle, bytes.data(), 300, written), 0);
  EXPECT_EQ(written, 300);
  EXPECT_EQ(files.Close(handle), 0);
  EXPECT_EQ(std::filesystem::file_size(pc.PathOf("data.bin")), 300u);

  ASSERT_EQ(files.Open("data.bin", handle), 0);
  int32_t size = 0;
  EXPECT_EQ(files.FileSize(handle, size), 0);
  EXPECT_EQ(size, 300);
  // The offset counts from the start of the file, so the read that follows must match bytes 100 to
  // 149.
  EXPECT_EQ(files.Seek(handle, 100), 0);
  std::vector<uint8_t> buffer(500, 0xEE);
  uint16_t read = 0;
  EXPECT_EQ(files.Read(handle, buffer.data(), 50, read), 0);
  EXPECT_EQ(read, 50);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 50, bytes.begin() + 100));
  // The position is 150 of 300, so a request for 500 gets the remaining 150 and still succeeds. At
  // the end, a read reports 0 bytes, also without an error.
  EXPECT_EQ(files.Read(handle, buffer.data(), 500, read), 0);  // runs into the end
  EXPECT_EQ(read, 150);
  EXPECT_EQ(files.Read(handle, buffer.data(), 500, read), 0);
  EXPECT_EQ(read, 0);
  // Read only: the host refuses to write through this handle.
  EXPECT_EQ(files.Write(handle, bytes.data(), 1, written), DosError::kAccessDenied);
  EXPECT_EQ(files.Close(handle), 0);
  EXPECT_EQ(files.OpenHandles(), 0);
}

// DOS's two creates: create cuts a file of that name to nothing, create-new refuses the
// name with "file exists" and leaves the file as it was. A name nobody holds, both make.
TEST(DosFiles, CreateCutsAnExistingFileCreateNewRefusesIt) {
  // The defaults stand for plain create, no file beforehand and no error, so each row names just
  // what differs.
  struct Case {
    const char* name = "";
    bool create_new = false;
    const char* before = nullptr;  // nullptr: no file of that name
    uint16_t error = 0;
    std::string after;
  };
  const Case cases[] = {
      {.name = "create, a free name", .before = nullptr, .after = "new"},
      {.name = "create, a file there", .before = "the user's text", .after = "new"},
      {.name = "create, an empty file there", .before = "", .after = "new"},
      {.name = "create-new, a free name", .create_new = true, .before = nullptr, .after = "new"},
      {.name = "create-new, a file there",
       .create_new = true,
       .before = "the user's text",
       .error = DosError::kFileExists,
       .after = "the user's text"},
      {.name = "create-new, an empty file there",
       .create_new = true,
       .before = "",
       .error = DosError::kFileExists,
       .after = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    // An empty string still makes a file, which is a different case from having none.
    if (c.before != nullptr) {
      WriteHostFile(pc.PathOf("tempmod.mod"), c.before);
    }
    DosFiles& files = pc.machine.files;
    uint16_t handle = 0;
    const uint16_t error =
        c.create_new ? files.CreateNew("tempmod.mod", handle) : files.Create("tempmod.mod", handle);
    // Stops here on a mismatch, because the handle is usable only when the error is 0.
    ASSERT_EQ(error, c.error);
    if (error == 0) {
      // Written from its start; reading through it is refused.
      uint8_t byte = 0;
      uint16_t count = 0;
      EXPECT_EQ(files.Read(handle, &byte, 1, count), DosError::kAccessDenied);
      EXPECT_EQ(files.Write(handle, "new", 3, count), 0);
      EXPECT_EQ(files.Close(handle), 0);
    }
    // Holds for both outcomes: a refused create must not use up a handle.
    EXPECT_EQ(files.OpenHandles(), 0);
    EXPECT_EQ(ReadHostFile(pc.PathOf("tempmod.mod")), c.after);
  }
}

TEST(DosFiles, WriteOfZeroBytesCutsTheFileAtThePosition) {
  TestPc pc;
  DosFiles& files = pc.machine.files;
  uint16_t handle = 0;
  ASSERT_EQ(files.Create("cut.bin", handle), 0);
  uint16_t written = 0;
  files.Write(handle, "0123456789", 10, written);
  files.Seek(handle, 4);
  // DOS treats a write of no bytes as "end the file here": with the position at 4, "0123" remains.
  // The buffer may be null because nothing is read from it.
  EXPECT_EQ(files.Write(handle, nullptr, 0, written), 0);
  EXPECT_EQ(written, 0);
  files.Close(handle);
  EXPECT_EQ(ReadHostFile(pc.PathOf("cut.bin")), "0123");
}

TEST(DosFiles, CreateRefusesLinksDirectoriesAndSpecialFiles) {
  TestPc pc;
  WriteHostFile(pc.PathOf("target"), "precious");
  std::filesystem::create_symlink(pc.PathOf("target"), pc.PathOf("link"));
  // The link's target does not exist. A create that followed the link would make "nowhere", which
  // the last check rules out.
  std::filesystem::create_symlink(pc.PathOf("nowhere"), pc.PathOf("dangling"));
  // Gives the file a second name, so creating over "hard" would also cut "target".
  std::filesystem::create_hard_link(pc.PathOf("target"), pc.PathOf("hard"));
  std::filesystem::create_directory(pc.PathOf("dir"));
  // Opening a FIFO for writing normally blocks until a reader appears, so a create that did not
  // refuse it could hang the test.
  ASSERT_EQ(::mkfifo(pc.PathOf("fifo").c_str(), 0600), 0);
  for (const char* name : {"link", "dangling", "hard", "dir", "fifo", "/dev/null"}) {
    SCOPED_TRACE(name);
    uint16_t handle = 0;
    EXPECT_EQ(pc.machine.files.Create(name, handle), DosError::kAccessDenied);
    // The answer is access denied here, not the "file exists" that create-new gives for an
    // ordinary file.
    EXPECT_EQ(pc.machine.files.CreateNew(name, handle), DosError::kAccessDenied);
    EXPECT_EQ(pc.machine.files.OpenHandles(), 0);
  }
  EXPECT_EQ(ReadHostFile(pc.PathOf("target")), "precious");
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("nowhere")));
}

// DOS's read-only attribute holds for root too, who passes the host's permission checks.
TEST(DosFiles, AReadOnlyFileIsNeitherCreatedOverNorDeletedButStillRead) {
  TestPc pc;
  WriteHostFile(pc.PathOf("tempmod.mod"), "kept");
  std::filesystem::permissions(pc.PathOf("tempmod.mod"), std::filesystem::perms::owner_read);
  DosFiles& files = pc.machine.files;
  uint16_t handle = 0;
  EXPECT_EQ(files.Create("tempmod.mod", handle), DosError::kAccessDenied);
  // The read-only attribute takes precedence: access denied is reported although the name is also
  // taken.
  EXPECT_EQ(files.CreateNew("tempmod.mod", handle), DosError::kAccessDenied);
  EXPECT_EQ(files.Delete("tempmod.mod"), DosError::kAccessDenied);
  EXPECT_EQ(ReadHostFile(pc.PathOf("tempmod.mod")), "kept");
  ASSERT_EQ(files.Open("tempmod.mod", handle), DosError::kNone);
  EXPECT_EQ(files.Close(handle), DosError::kNone);
  EXPECT_EQ(files.OpenHandles(), 0);
}

// A file that a handle holds open is not deleted, on any host, through either of the names
// the program knows it by; once closed, the layer's own hold on a file it created stands in
// no one's way.
TEST(DosFiles, AFileHeldOpenIsNotDeletedAndIsOnceClosed) {
  TestPc pc;
  DosFiles& files = pc.machine.files;
  uint16_t created = 0;
  ASSERT_EQ(files.Create("tempmod.mod", created), 0);
  EXPECT_EQ(files.Delete("tempmod.mod"), DosError::kAccessDenied);
  ASSERT_EQ(files.Close(created), 0);

  uint16_t reading = 0;
  ASSERT_EQ(files.Open("tempmod.mod", reading), 0);
  // The same file under another spelling. The refusal must depend on the file, not on comparing
  // the names as text.
  EXPECT_EQ(files.Delete("./tempmod.mod"), DosError::kAccessDenied);
  EXPECT_TRUE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
  ASSERT_EQ(files.Close(reading), 0);

  EXPECT_EQ(files.Delete("tempmod.mod"), 0);
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
}

TEST(DosFiles, OpenAndDeleteErrors) {
  TestPc pc;
  WriteHostFile(pc.PathOf("file.txt"), "x");
  std::filesystem::create_directory(pc.PathOf("dir"));
  ASSERT_EQ(::mkfifo(pc.PathOf("fifo").c_str(), 0600), 0);
  // The two errors are listed separately because they can differ: a FIFO cannot be opened but can
  // be deleted.
  struct Case {
    const char* name;
    uint16_t open_error;
    uint16_t delete_error;
  };
  // A missing last component is "file not found"; a missing directory, or a plain file used as
  // one, is "path not found".
  const Case cases[] = {
      {.name = "missing.txt",
       .open_error = DosError::kFileNotFound,
       .delete_error = DosError::kFileNotFound},
      {.name = "nodir/file.txt",
       .open_error = DosError::kPathNotFound,
       .delete_error = DosError::kPathNotFound},
      {.name = "file.txt/inner",
       .open_error = DosError::kPathNotFound,
       .delete_error = DosError::kPathNotFound},
      {.name = "dir",
       .open_error = DosError::kAccessDenied,
       .delete_error = DosError::kAccessDenied},
      {.name = "fifo", .open_error = DosError::kAccessDenied, .delete_error = DosError::kNone},
      {.name = "file.txt", .open_error = DosError::kNone, .delete_error = DosError::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t handle = 0;
    EXPECT_EQ(pc.machine.files.Open(c.name, handle), c.open_error);
    // The handle has to be closed first, since a file held open cannot be deleted.
    if (c.open_error == DosError::kNone) {
      pc.machine.files.Close(handle);
    }
    EXPECT_EQ(pc.machine.files.Delete(c.name), c.delete_error);
  }
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("file.txt")));
  // The refused delete must leave the directory in place, even though it is empty.
  EXPECT_TRUE(std::filesystem::is_directory(pc.PathOf("dir")));
}

TEST(DosFiles, AMissingCurrentDirectoryMakesBareNamesPathsNotFound) {
  TestPc pc;
  // The directory is never made, so even a bare name has no valid path to it.
  pc.machine.files.SetCurrentDirectory(pc.PathOf("gone"));
  uint16_t handle = 0;
  EXPECT_EQ(pc.machine.files.Open("a.txt", handle), DosError::kPathNotFound);
  EXPECT_EQ(pc.machine.files.Create("a.txt", handle), DosError::kPathNotFound);
  EXPECT_EQ(pc.machine.files.Delete("a.txt"), DosError::kPathNotFound);
  // This relative name is resolved against the test process's own directory: the create must not
  // have fallen back to it.
  EXPECT_FALSE(std::filesystem::exists("a.txt"));
}

TEST(DosFiles, AbsolutePathsAndBackslashesReachTheHostFile) {
  TestPc pc;
  std::filesystem::create_directory(pc.PathOf("sub"));
  WriteHostFile(pc.PathOf("sub/in.txt"), "abc");
  uint16_t handle = 0;
  // The backslash is written as DOS has it and must work as the host's separator.
  EXPECT_EQ(pc.machine.files.Open("sub\\in.txt", handle), 0);
  EXPECT_EQ(pc.machine.files.Close(handle), 0);
  EXPECT_EQ(pc.machine.files.Open(pc.PathOf("sub/in.txt").c_str(), handle), 0);
  EXPECT_EQ(pc.machine.files.Close(handle), 0);
}

TEST(DosFiles, HandlesAreTheLowestFreeAndRunOutAfterFifteen) {
  TestPc pc;
  DosFiles& files = pc.machine.files;
  WriteHostFile(pc.PathOf("f"), "x");
  std::vector<uint16_t> handles;
  // The same file can be opened again and again; each open takes a handle of its own.
  for (int i = 0; i < DosFiles::kMaxHandles; ++i) {
    uint16_t handle = 0;
    ASSERT_EQ(files.Open("f", handle), 0);
    handles.push_back(handle);
  }
  EXPECT_EQ(handles.front(), 5);
  // Fifteen handles starting at 5 end at 5 + 15 - 1 = 19.
  EXPECT_EQ(handles.back(), 19);
  uint16_t handle = 0;
  EXPECT_EQ(files.Open("f", handle), DosError::kTooManyOpenFiles);
  // Create has to notice the full table before it touches the host, or an empty "g" would be left
  // behind.
  EXPECT_EQ(files.Create("g", handle), DosError::kTooManyOpenFiles);
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("g")));
  // Handle 9 is now the one free slot, so the next open must return it.
  EXPECT_EQ(files.Close(9), 0);
  EXPECT_EQ(files.Open("f", handle), 0);
  EXPECT_EQ(handle, 9);
}

TEST(DosFiles, UnknownHandlesAreInvalid) {
  TestPc pc;
  DosFiles& files = pc.machine.files;
  uint8_t buffer[4] = {};
  // Starts at a value other than 0, so the check after Read shows that a failed call resets the
  // count.
  uint16_t count = 99;
  int32_t size = 0;
  // 0 and 4 lie below the first file handle, 5 is the first but is not open, and 200 is beyond the
  // last.
  for (uint16_t handle : {0, 4, 5, 200}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(files.FileSize(handle, size), DosError::kInvalidHandle);
    EXPECT_EQ(files.Seek(handle, 0), DosError::kInvalidHandle);
    EXPECT_EQ(files.Read(handle, buffer, 4, count), DosError::kInvalidHandle);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(files.Write(handle, buffer, 4, count), DosError::kInvalidHandle);
    EXPECT_EQ(files.Close(handle), DosError::kInvalidHandle);
  }
}

// The program's path leads to the file as it was when the machine was set up, whatever
// happens to its name afterwards.
TEST(DosFiles, ProgramPathIsTheProgramFileAsItWasAtTheStart) {
  TestPc configured(MachineConfig{.program_path = "/opt/bbs/advert.exe"});
  ShortString path;
  EXPECT_EQ(configured.machine.files.ProgramPath(path), 0);
  EXPECT_EQ(path, "/opt/bbs/advert.exe");  // not there: the open will say so

  // A path of 301 characters does not fit, and gives an error instead of a shortened path.
  TestPc too_long(MachineConfig{.program_path = "/" + std::string(300, 'p')});
  EXPECT_EQ(too_long.machine.files.ProgramPath(path), DosError::kPathNotFound);

  // Opens the path as the program would and returns at most the first 64 bytes, trimmed to the
  // number actually read.
  auto read_all = [](DosFiles& files, const ShortString& name) {
    uint16_t handle = 0;
    EXPECT_EQ(files.Open(name, handle), 0);
    std::string bytes(64, '\0');
    uint16_t read = 0;
    EXPECT_EQ(files.Read(handle, bytes.data(), 64, read), 0);
    EXPECT_EQ(files.Close(handle), 0);
    bytes.resize(read);
    return bytes;
  };
  TestPc running;
  EXPECT_EQ(running.machine.files.ProgramPath(path), 0);
  // On Linux this link leads to the running executable. With no program path configured, the
  // machine must offer that same file, so the first 64 bytes are compared.
  std::ifstream image("/proc/self/exe", std::ios::binary);
  std::string head(64, '\0');
  image.read(head.data(), 64);
  EXPECT_EQ(read_all(running.machine.files, path), head);

  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "deleted");
    TestPc pc;
    const std::filesystem::path program = pc.directory / "advert.exe";
    WriteHostFile(program, "the program as started");
    // Must come before the remove: the path is tied to the file that exists at this moment.
    pc.machine.files.SetProgramPath(program);
    std::filesystem::remove(program);
    // A new file under the old name must not be picked up either; both rounds expect the original
    // contents.
    if (replace) {
      WriteHostFile(program, "a newer build");
    }
    ASSERT_EQ(pc.machine.files.ProgramPath(path), 0);
    EXPECT_EQ(read_all(pc.machine.files, path), "the program as started");
  }
}

// A file this machine created and someone else removed is no failure to delete; a file it
// did not create is DOS's as ever, and another run's file of the same name is left alone.
TEST(DosFiles, DeleteOfACreatedFileAlreadyGoneSucceedsAndTouchesNoOtherFile) {
  TestPc pc;
  DosFiles& files = pc.machine.files;
  uint16_t handle = 0;
  EXPECT_EQ(files.Delete("never.txt"), DosError::kFileNotFound);

  ASSERT_EQ(files.Create("tempmod.mod", handle), 0);
  ASSERT_EQ(files.Close(handle), 0);
  // Removes the file behind the layer's back, while it still remembers having created it.
  std::filesystem::remove(pc.PathOf("tempmod.mod"));
  EXPECT_EQ(files.Delete("tempmod.mod"), 0);
  // The first delete used up that memory, so the name is now treated like any other missing file.
  EXPECT_EQ(files.Delete("tempmod.mod"), DosError::kFileNotFound) << "only once";

  ASSERT_EQ(files.Create("tempmod.mod", handle), 0);
  ASSERT_EQ(files.Close(handle), 0);
  std::filesystem::remove(pc.PathOf("tempmod.mod"));
  // Same name but a different file. The delete below reports success, since the created file is
  // gone, yet leaves this one on disk.
  WriteHostFile(pc.PathOf("tempmod.mod"), "another run's");
  EXPECT_EQ(files.Delete("tempmod.mod"), 0);
  EXPECT_EQ(ReadHostFile(pc.PathOf("tempmod.mod")), "another run's");
}

TEST(DosFiles, RemoveCreatedFilesTakesOnlyWhatIsStillTheCreatedFile) {
  TestPc pc;
  DosFiles& files = pc.machine.files;
  uint16_t handle = 0;
  for (const char* name : {"mine.bin", "taken.bin"}) {
    ASSERT_EQ(files.Create(name, handle), 0);
    ASSERT_EQ(files.Close(handle), 0);
  }
  // Puts a different file under a name the machine created. The cleanup must go by the file's
  // identity, as the name alone would match.
  std::filesystem::remove(pc.PathOf("taken.bin"));
  WriteHostFile(pc.PathOf("taken.bin"), "someone else's");
  // Made directly on the host, so it is not among the created files and must survive.
  WriteHostFile(pc.PathOf("other.bin"), "never created here");
  files.RemoveCreatedFiles();
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("mine.bin")));
  EXPECT_EQ(ReadHostFile(pc.PathOf("taken.bin")), "someone else's");
  EXPECT_TRUE(std::filesystem::exists(pc.PathOf("other.bin")));
}

TEST(DosFiles, HostErrorsMapToDosErrors) {
  struct Case {
    int host_errno;
    HostCall call;
    uint16_t error;
  };
  // The call matters as well as the errno. EBADF is 6 for a seek but 5 for a read; EIO is 100 for
  // a read, 101 for a write and 162 for an open; ENOSPC is 101 on close but 5 on open.
  const Case cases[] = {
      {ENOENT, HostCall::kOpen, 2},    {ENOTDIR, HostCall::kOpen, 3},
      {EMFILE, HostCall::kOpen, 4},    {ENFILE, HostCall::kOpen, 4},
      {EACCES, HostCall::kOpen, 5},    {EPERM, HostCall::kUnlink, 5},
      {EISDIR, HostCall::kOpen, 5},    {ELOOP, HostCall::kOpen, 5},
      {ETXTBSY, HostCall::kOpen, 5},   {EBADF, HostCall::kSeek, 6},
      {EBADF, HostCall::kRead, 5},     {EROFS, HostCall::kOpen, 150},
      {EROFS, HostCall::kUnlink, 150}, {EIO, HostCall::kRead, 100},
      {EIO, HostCall::kWrite, 101},    {ENOSPC, HostCall::kClose, 101},
      {ENOSPC, HostCall::kOpen, 5},    {EDQUOT, HostCall::kOpen, 5},
      {EIO, HostCall::kOpen, 162},     {EHOSTDOWN, HostCall::kOpen, 162},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.host_errno);
    EXPECT_EQ(DosErrorFor(c.host_errno, c.call), c.error);
  }
}

TEST(DosFiles, InjectedFailuresHitTheNthCallAndTouchNothing) {
  TestPc pc;
  DosFiles& files = pc.machine.files;
  uint16_t handle = 0;
  // Without a count the next call of that kind fails. The injected error is returned before the
  // host is touched, so no file appears.
  files.FailOperation(DosOperation::kCreate, DosError::kWriteProtected);
  EXPECT_EQ(files.Create("tempmod.mod", handle), DosError::kWriteProtected);
  EXPECT_FALSE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
  ASSERT_EQ(files.Create("tempmod.mod", handle), 0);  // only once

  // The count of 2 lets the first write through, fails the second and is then used up, so the
  // third succeeds.
  files.FailOperation(DosOperation::kWrite, DosError::kDiskWriteError, 2);
  uint16_t written = 0;
  EXPECT_EQ(files.Write(handle, "abc", 3, written), 0);
  EXPECT_EQ(files.Write(handle, "def", 3, written), DosError::kDiskWriteError);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(files.Write(handle, "ghi", 3, written), 0);
  files.FailOperation(DosOperation::kClose, DosError::kDiskWriteError);
  EXPECT_EQ(files.Close(handle), DosError::kDiskWriteError);
  EXPECT_EQ(files.OpenHandles(), 1);  // the failed close left it open
  EXPECT_EQ(files.Close(handle), 0);
  // "def" is missing without a gap: the failed write neither stored bytes nor moved the position.
  EXPECT_EQ(ReadHostFile(pc.PathOf("tempmod.mod")), "abcghi");

  // Other operations do not count towards the nth call.
  files.FailOperation(DosOperation::kDelete, DosError::kAccessDenied, 1);
  // The open and close in between must not use up the pending failure, which is waiting for a
  // delete.
  EXPECT_EQ(files.Open("tempmod.mod", handle), 0);
  EXPECT_EQ(files.Close(handle), 0);
  EXPECT_EQ(files.Delete("tempmod.mod"), DosError::kAccessDenied);
  EXPECT_TRUE(std::filesystem::exists(pc.PathOf("tempmod.mod")));
  EXPECT_EQ(files.Delete("tempmod.mod"), 0);
}

// In a child, so that the limit and any SIGXFSZ stay there. The child reports what went
// wrong by its exit code.
TEST(DosFiles, WritePastAFileSizeLimitIsAShortWriteNotAnError) {
  TestPc pc;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which runs no destructors, so its copy of pc does not clean up
  // the directory the parent still checks.
  if (child == 0) {
    // Only the soft limit is lowered, to 100 bytes; writes beyond it would normally raise SIGXFSZ,
    // whose default action ends the process.
    const rlimit limit{.rlim_cur = 100, .rlim_max = RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(10);
    }
    DosFiles& files = pc.machine.files;
    uint16_t handle = 0;
    if (files.Create("big.bin", handle) != 0) {
      ::_exit(11);
    }
    const std::vector<uint8_t> bytes = Bytes(300);
    uint16_t written = 999;
    // Of 300 bytes, 100 fit under the limit. Success with a short count is how DOS reports a full
    // disk.
    if (files.Write(handle, bytes.data(), 300, written) != 0 || written != 100) {
      ::_exit(12);
    }
    // The file is already at the limit, so nothing more fits: a count of 0, still without an
    // error.
    if (files.Write(handle, bytes.data(), 300, written) != 0 || written != 0) {
      ::_exit(13);
    }
    sigset_t pending;
    sigpending(&pending);
    sigset_t mask;
    // With a null set this changes nothing and just reads the current signal mask; the null action
    // below does the same for the handler.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    struct sigaction action {};
    sigaction(SIGXFSZ, nullptr, &action);
    // However the write kept the signal from ending the process, it must leave no trace: SIGXFSZ
    // is neither pending nor blocked, and its default action is in place.
    if (sigismember(&pending, SIGXFSZ) || sigismember(&mask, SIGXFSZ) ||
        action.sa_handler != SIG_DFL) {
      ::_exit(14);
    }
    ::_exit(files.Close(handle) == 0 ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this has to hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::filesystem::file_size(pc.PathOf("big.bin")), 100u);
}

}  // namespace
