/*
 * Runs the program against the page's own clock, in-memory files and sound, handing control back
 * through PageYield. Waits advance the clock, and a wait past the refresh the page has set yields
 * until that refresh is reached. A play goes from the kit through KitSteps, which loads the module
 * from the files and hands it to the sound player; the page then draws samples with MixUntil,
 * counted in the same show time. Run binds the machine, starts the run-time, enters the program
 * and finishes in End, which never returns.
 */
#include "vpc/page/page_machine.h"

#include <algorithm>
#include <cstring>

#include "pc/dos_errors.h"
#include "pc/video_bios.h"
#include "vpc/parts/module_load.h"

namespace {

// Files are stored under upper-case names and FileIndex compares exactly, so paths to open, create
// or delete go through here first. Only a to z change, and a directory in the path stays part of
// the name.
std::string UpperName(const ShortString& path) {
  std::string name;
  for (int i = 0; i < path.Length(); ++i) {
    const char c = static_cast<char>(path[i]);
    name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return name;
}

}  // namespace

void PageClock::SleepUntilUs(uint64_t deadline_us) {
  // PageYield gives the page the chance to raise the present refresh, which is tested again on
  // return. At 70 refreshes a second a deadline of 100,000 us is met at refresh 7 (7,000,000 <=
  // 7,000,000), one of 100,001 us only at refresh 8.
  while (!web_timing::ShownBy(deadline_us, present_refresh_)) {
    PageYield();
  }
  // Time lands on the deadline, not on the refresh that let it through, so late refreshes add no
  // drift; a deadline already past leaves it alone.
  now_us_ = std::max(now_us_, deadline_us);
}

void PageFiles::SetProgramBytes(std::vector<uint8_t> bytes) {
  const int index = FileIndex(kProgramPath);
  if (index >= 0) {
    files_[static_cast<size_t>(index)].bytes = std::move(bytes);
  } else {
    files_.push_back(File{.name = kProgramPath, .bytes = std::move(bytes)});
  }
}

uint16_t PageFiles::ProgramPath(ShortString& path) const {
  path = ShortString(kProgramPath);
  return 0;
}

int PageFiles::FileIndex(const std::string& name) const {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].name == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

PageFiles::OpenFile* PageFiles::Handle(dos::Handle handle) {
  // Valid handles are 5 to 19, for slots 0 to 14. A free slot also gives null, so a closed handle
  // is refused until its slot is used again.
  if (handle < kFirstHandle || handle >= kFirstHandle + kMaxOpen) {
    return nullptr;
  }
  OpenFile& open = open_[handle - kFirstHandle];
  return open.file < 0 ? nullptr : &open;
}

uint16_t PageFiles::OpenIndex(int file, bool writable, dos::Handle& handle) {
  for (int slot = 0; slot < kMaxOpen; ++slot) {
    if (open_[slot].file < 0) {
      open_[slot] = OpenFile{.file = file, .position = 0, .writable = writable};
      handle = static_cast<dos::Handle>(kFirstHandle + slot);
      return 0;
    }
  }
  return DosError::kTooManyOpenFiles;
}

uint16_t PageFiles::Open(const ShortString& path, dos::Handle& handle) {
  const int file = FileIndex(UpperName(path));
  return file < 0 ? DosError::kFileNotFound : OpenIndex(file, false, handle);
}

uint16_t PageFiles::Create(const ShortString& path, dos::Handle& handle) {
  const std::string name = UpperName(path);
  int file = FileIndex(name);
  if (file < 0) {
    files_.push_back(File{.name = name, .bytes = {}});
    file = static_cast<int>(files_.size() - 1);
  }
  files_[static_cast<size_t>(file)].bytes.clear();
  return OpenIndex(file, true, handle);
}

uint16_t PageFiles::CreateNew(const ShortString& path, dos::Handle& handle) {
  return FileIndex(UpperName(path)) >= 0 ? DosError::kFileExists : Create(path, handle);
}

uint16_t PageFiles::FileSize(dos::Handle handle, int32_t& size) {
  const OpenFile* open = Handle(handle);
  if (open == nullptr) {
    return DosError::kInvalidHandle;
  }
  size = static_cast<int32_t>(files_[static_cast<size_t>(open->file)].bytes.size());
  return 0;
}

uint16_t PageFiles::Seek(dos::Handle handle, int32_t position) {
  OpenFile* open = Handle(handle);
  if (open == nullptr) {
    return DosError::kInvalidHandle;
  }
  // Negative positions become 0. One past the end is kept: a write there first fills the gap with
  // zeros.
  open->position = static_cast<uint32_t>(std::max<int32_t>(position, 0));
  return 0;
}

uint16_t PageFiles::Read(dos::Handle handle, void* buffer, uint16_t count, uint16_t& bytes_read) {
  OpenFile* open = Handle(handle);
  if (open == nullptr) {
    return DosError::kInvalidHandle;
  }
  const std::vector<uint8_t>& bytes = files_[static_cast<size_t>(open->file)].bytes;
  const uint32_t left =
      open->position < bytes.size() ? static_cast<uint32_t>(bytes.size()) - open->position : 0;
  bytes_read = static_cast<uint16_t>(std::min<uint32_t>(count, left));
  std::memcpy(buffer, bytes.data() + open->position, bytes_read);
  open->position += bytes_read;
  return 0;
}

uint16_t PageFiles::Write(dos::Handle handle,
                          const void* buffer,
                          uint16_t count,
                          uint16_t& written) {
  OpenFile* open = Handle(handle);
  if (open == nullptr) {
    return DosError::kInvalidHandle;
  }
  if (!open->writable) {
    return DosError::kAccessDenied;
  }
  std::vector<uint8_t>& bytes = files_[static_cast<size_t>(open->file)].bytes;
  if (bytes.size() < open->position + count) {
    bytes.resize(open->position + count);
  }
  std::memcpy(bytes.data() + open->position, buffer, count);
  open->position += count;
  written = count;
  return 0;
}

uint16_t PageFiles::Close(dos::Handle handle) {
  OpenFile* open = Handle(handle);
  if (open == nullptr) {
    return DosError::kInvalidHandle;
  }
  open->file = -1;
  return 0;
}

uint16_t PageFiles::Delete(const ShortString& path) {
  const int file = FileIndex(UpperName(path));
  if (file < 0 || files_[static_cast<size_t>(file)].name == kProgramPath) {
    return file < 0 ? DosError::kFileNotFound : DosError::kAccessDenied;
  }
  for (OpenFile& open : open_) {
    if (open.file == file) {
      return DosError::kAccessDenied;
    }
    if (open.file > file) {
      --open.file;
    }
  }
  files_.erase(files_.begin() + file);
  return 0;
}

void PageSoundBlaster::SetVolumes(uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
  // Kept even while nothing plays, since Start hands them to the new song.
  volumes_[0] = v1;
  volumes_[1] = v2;
  volumes_[2] = v3;
  volumes_[3] = v4;
  if (playing_) {
    modmix::SetVolumes(song_, v1, v2, v3, v4);
  }
}

bool PageSoundBlaster::Start(const rt::PlayRequest& play,
                             std::vector<uint8_t> module,
                             uint64_t now_us) {
  // The mixer gets only a pointer and a length, so the bytes must be in the member first, where
  // they outlive this call.
  module_ = std::move(module);
  const uint16_t rate = std::clamp(play.rate_hz, modmix::kMinRateHz, modmix::kMaxRateHz);
  if (!modmix::Start(song_, module_.data(), static_cast<uint32_t>(module_.size()), rate,
                     play.effect_option, play.song_end_mode)) {
    return false;
  }
  modmix::SetVolumes(song_, volumes_[0], volumes_[1], volumes_[2], volumes_[3]);
  // The silent device counts as playing but mixes no samples, and Stop then sets its stream length
  // to 0.
  sounds_ = play.device == Player::kDeviceSoundBlaster;
  started_ = true;
  playing_ = true;
  start_us_ = now_us;
  mixed_ = 0;
  first_index_ = 0;
  stop_count_ = UINT64_MAX;
  return true;
}

uint64_t PageSoundBlaster::Due(uint64_t time_us) const {
  // Part samples are dropped: at a song rate of 11,000 Hz, 1,500 us gives 16, not 16.5. Times
  // before the start give 0.
  const uint64_t elapsed_us = time_us > start_us_ ? time_us - start_us_ : 0;
  return elapsed_us * song_.rate_hz / 1'000'000;
}

void PageSoundBlaster::Stop(uint64_t now_us) {
  if (!playing_) {
    return;
  }
  playing_ = false;
  stop_count_ = sounds_ ? Due(now_us) : 0;
}

uint32_t PageSoundBlaster::MixUntil(uint64_t until_us) {
  first_index_ = mixed_;
  if (!started_ || !sounds_) {
    return 0;
  }
  // The gate above is started_, not playing_, so after Stop the samples up to the cut can still be
  // taken. If mixing had already run ahead, say 5,000 mixed and a cut at 4,000, the count is 0 and
  // nothing is taken back. A call gives at most 32,768 samples, written over the previous ones.
  const uint64_t due = std::min(Due(until_us), stop_count_);
  const uint32_t count =
      static_cast<uint32_t>(std::min<uint64_t>(due > mixed_ ? due - mixed_ : 0, kMaxMix));
  for (uint32_t done = 0; done < count;) {
    const uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(count - done, 4096));
    modmix::Mix(song_, out_.data() + done, piece);
    done += piece;
  }
  mixed_ += count;
  return count;
}

PageMachine::PageMachine(const MachineConfig& config) : VirtualPc(page_clock, config) {}

// The play steps on the page: the module comes into memory from the page's files and plays
// on the page's Sound Blaster.
struct PageMachine::KitSteps : ModuleLoad {
  explicit KitSteps(PageMachine& machine)
      : ModuleLoad(machine.files, machine.dos_memory), m(machine) {}

  bool Playing() const { return m.player.Playing(); }
  const bool* Present() const { return PageSoundBlaster::kPresent.data(); }
  bool Start(const rt::PlayRequest& play) {
    if (!m.player.Start(play, std::move(module), m.clock.NowUs())) {
      return false;
    }
    // Remembered only once the player has started, so that Stop gives DOS memory back exactly this
    // amount.
    m.module_bytes_ = play.module_bytes;
    return true;
  }

  PageMachine& m;
};

void PageMachine::PageKit::Play(uint16_t& status,
                                uint16_t device,
                                uint16_t rate_hz,
                                uint8_t effect_option,
                                uint8_t song_end_mode,
                                const ShortString& file_name) {
  KitSteps steps(m_);
  status = rt::PlayModule(steps, device, rate_hz, effect_option, song_end_mode, file_name);
}

void PageMachine::PageKit::Stop() {
  // End calls Stop whatever the program did, so a machine with no music playing must come through
  // here unchanged.
  if (!m_.player.Playing()) {
    return;
  }
  m_.player.Stop(m_.clock.NowUs());
  m_.dos_memory.Give(m_.module_bytes_);
  m_.module_bytes_ = 0;
}

void PageMachine::Run(void (*entry)()) {
  BeginRun();
  run_time.Start();
  entry();
  End(0);
}

void PageMachine::End(uint8_t exit_code) {
  // The results are set and the music stopped before the hook is called, so a host can read the
  // exit code, end time and final sample count from it.
  ended_ = true;
  exit_code_ = exit_code;
  end_us_ = clock.NowUs();
  kit_.Stop();
  Hooks().ProgramEnded(exit_code);
  // Nothing runs after the program: the page keeps showing what it left.
  for (;;) {
    PageYield();
  }
}

// A pure virtual call cannot happen here (every machine is a whole one), and the library's
// handler for one would bring its message printing, the whole of stdio, into the page.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
  __builtin_trap();
}
