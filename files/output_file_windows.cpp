// The tools' output files on Windows: the same temporary names, created new (CREATE_NEW, so
// nothing already at the name is followed or reused) and moved onto the target once
// complete. Windows sends a console program no signals: Ctrl-C, Ctrl-Break and closing
// the window are its console events, and they remove what is registered.

#include "files/output_file.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr int kSlots = 16;

struct Slot {
  std::atomic<int> in_use{0};
  std::wstring path;
  bool directory = false;
};
Slot g_slots[kSlots];
const char* g_tool = "";

struct Input {
  uint64_t volume;
  uint64_t index;
  std::string name;
};
std::vector<Input> g_inputs;

// The file's volume and index, or false when it cannot be opened to ask.
bool IdentityOf(const fs::path& path, uint64_t& volume, uint64_t& index) {
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  volume = info.dwVolumeSerialNumber;
  index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return known;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  for (Slot& slot : g_slots) {
    if (slot.in_use.load(std::memory_order_acquire) != 0) {
      if (slot.directory) {
        RemoveDirectoryW(slot.path.c_str());
      } else {
        DeleteFileW(slot.path.c_str());
      }
    }
  }
  const char* name = event == CTRL_C_EVENT       ? "Ctrl-C"
                     : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                                                 : "closing the console";
  std::fprintf(stderr, "%s: ended by %s; no unfinished file is left\n", g_tool, name);
  ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129);
}

std::string LastError() {
  return "Windows error " + std::to_string(GetLastError());
}

}  // namespace

namespace output_file {

void CleanUpOnEndingSignals(const char* tool) {
  g_tool = tool;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void ForwardEndingSignalsTo(pid_t /*child*/) {}  // the console's events reach every process on it

int RemoveOnSignal(const fs::path& path, bool directory) {
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    if (slot.in_use.load(std::memory_order_relaxed) == 0) {
      slot.path = path.wstring();
      slot.directory = directory;
      slot.in_use.store(1, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void Forget(int slot) {
  if (slot >= 0 && slot < kSlots) {
    g_slots[slot].in_use.store(0, std::memory_order_release);
  }
}

void NoteInput(int /*fd*/, const fs::path& name) {
  Input input{0, 0, name.string()};
  if (IdentityOf(name, input.volume, input.index)) {
    g_inputs.push_back(input);
  }
}

void CheckTarget(const fs::path& target, std::span<const fs::path> inputs) {
  std::error_code failed;
  const fs::file_status status = fs::symlink_status(target, failed);
  if (failed || !fs::exists(status)) {
    return;  // a new name, or one whose trouble the creation reports
  }
  if (!fs::is_regular_file(status)) {
    throw OutputError(target.string() + ": " +
                      (fs::is_directory(status) ? "a directory"
                       : fs::is_symlink(status) ? "a symbolic link"
                                                : "not a regular file") +
                      "; the output must be a regular file or a new name");
  }
  uint64_t volume = 0;
  uint64_t index = 0;
  if (!IdentityOf(target, volume, index)) {
    return;
  }
  auto refuse = [&](const std::string& input) {
    throw OutputError(target.string() + ": is " + input +
                      ", one of the inputs; name another file for the output");
  };
  auto same = [&](const fs::path& path) {
    uint64_t other_volume = 0;
    uint64_t other_index = 0;
    return IdentityOf(path, other_volume, other_index) && other_volume == volume &&
           other_index == index;
  };
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length > 0 && length < MAX_PATH && same(fs::path(self))) {
    refuse(std::string(g_tool[0] != '\0' ? g_tool : "this tool") + "'s own program");
  }
  for (const fs::path& input : inputs) {
    if (same(input)) {
      refuse(input.string());
    }
  }
  for (const Input& input : g_inputs) {
    if (input.volume == volume && input.index == index) {
      refuse(input.name);
    }
  }
}

}  // namespace output_file

TemporaryFile::TemporaryFile(const fs::path& target) : target_(target) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string suffix = ".part-";
    for (int i = 0; i < 6; ++i) {
      suffix += kLetters[random() % (sizeof kLetters - 1)];
    }
    const fs::path name = target.native() + fs::path(suffix).native();
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      fd_ = static_cast<int>(reinterpret_cast<intptr_t>(handle));
      path_ = name;
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  if (fd_ < 0) {
    throw OutputError(target.string() + ": cannot be written (" + LastError() + ")");
  }
  slot_ = output_file::RemoveOnSignal(path_);
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) {
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd_)));
  }
  if (!committed_) {
    DeleteFileW(path_.c_str());
  }
  output_file::Forget(slot_);
}

fs::path TemporaryFile::OpenName() const {
  return path_;  // Windows keeps an open file's name from being taken
}

void TemporaryFile::Write(std::span<const uint8_t> bytes) {
  const uint8_t* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD put = 0;
    if (WriteFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd_)), at,
                  static_cast<DWORD>(left), &put, nullptr) == 0 ||
        put == 0) {
      throw OutputError(target_.string() + ": writing failed (" + LastError() + ")");
    }
    at += put;
    left -= put;
  }
}

void TemporaryFile::Commit(bool /*executable*/) {
  const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd_));
  fd_ = -1;
  if (CloseHandle(handle) == 0) {
    throw OutputError(target_.string() + ": writing failed (" + LastError() + ")");
  }
  if (MoveFileExW(path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    throw OutputError(target_.string() + ": cannot be put in place (" + LastError() + ")");
  }
  committed_ = true;
}
