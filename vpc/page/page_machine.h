#pragma once

// The virtual PC as the web page runs the show on it (vpc/machine/virtual_pc.h), with the
// four things a page does its own way: time comes from the page (a wait past the page's
// present hands control back to it until the page's clock gets there), DOS's files are the
// page's bytes in memory, the Sound Blaster plays the DOS program's own replayer into the
// page's sound, and the program's end hands control back to the page for good.
//
// Built for WebAssembly without a file system, threads or unwinding; one machine a page.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "replayer/mod_mixer.h"
#include "runtime/player_steps.h"
#include "vpc/machine/virtual_pc.h"
#include "vpc/parts/clock.h"
#include "vpc/parts/machine_calls.h"

namespace web_timing {
constexpr int kRefreshHz = 70;
// Whether something at `time_us` is already on the screen at refresh `refresh`: a change
// shows from the first refresh at or after it.
constexpr bool ShownBy(uint64_t time_us, uint64_t refresh) {
  return time_us * kRefreshHz <= refresh * 1'000'000;
}
}  // namespace web_timing

// The show's clock: its time moves only in waits, and a wait that would end after the
// page's present refresh hands control back to the page (the page resumes it when its
// own clock has moved on), so the machine never runs ahead of what the page shows.
class PageClock final : public Clock {
 public:
  uint64_t NowUs() override { return now_us_; }
  void SleepUntilUs(uint64_t deadline_us) override;
  void SetPresentRefresh(uint64_t refresh) { present_refresh_ = refresh; }
  uint64_t PresentRefresh() const { return present_refresh_; }

 private:
  uint64_t now_us_ = 0;
  uint64_t present_refresh_ = 0;
};

// DOS's files as the page holds them: the program's own file (its bytes end with the
// module) and the files the program creates, all in memory, named in the current
// directory without case. Error numbers are DOS's.
class PageFiles final : public DosFileCalls {
 public:
  static constexpr const char* kProgramPath = "C:\\BBS\\BBSAD.EXE";

  void SetProgramBytes(std::vector<uint8_t> bytes);
  uint16_t ProgramPath(ShortString& path) const override;
  uint16_t Open(const ShortString& path, dos::Handle& handle) override;
  uint16_t Create(const ShortString& path, dos::Handle& handle) override;
  uint16_t CreateNew(const ShortString& path, dos::Handle& handle) override;
  uint16_t FileSize(dos::Handle handle, int32_t& size) override;
  uint16_t Seek(dos::Handle handle, int32_t position) override;
  uint16_t Read(dos::Handle handle, void* buffer, uint16_t count, uint16_t& bytes_read) override;
  uint16_t Write(dos::Handle handle,
                 const void* buffer,
                 uint16_t count,
                 uint16_t& written) override;
  uint16_t Close(dos::Handle handle) override;
  uint16_t Delete(const ShortString& path) override;

 private:
  struct File {
    std::string name;  // upper case
    std::vector<uint8_t> bytes;
  };
  struct OpenFile {
    int file = -1;  // index into files_, -1: the slot is free
    uint32_t position = 0;
    bool writable = false;
  };
  static constexpr dos::Handle kFirstHandle = 5;  // after DOS's standard handles
  static constexpr int kMaxOpen = 15;
  OpenFile* Handle(dos::Handle handle);
  int FileIndex(const std::string& name) const;
  uint16_t OpenIndex(int file, bool writable, dos::Handle& handle);

  std::vector<File> files_;
  OpenFile open_[kMaxOpen] = {};
};

// The player kit's sound device on the page: device 7, the Sound Blaster, plays the module
// through the DOS program's replayer at the rate asked for, 8-bit unsigned mono, rate x
// elapsed time samples from the moment Start starts it; the silent output is the only other
// device there. The page takes the samples ahead of the show's time (the stream depends only
// on how many are taken) and learns the count at which Stop cut it.
class PageSoundBlaster {
 public:
  static constexpr std::array<bool, rt::kPlayerDevices> kPresent = [] {
    std::array<bool, rt::kPlayerDevices> present{};
    present[Player::kDeviceSoundBlaster] = true;
    present[Player::kDeviceSilent] = true;
    return present;
  }();

  void SetVolumes(uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4);
  // The module the kit's steps read, on the device they chose.
  bool Start(const rt::PlayRequest& play, std::vector<uint8_t> module, uint64_t now_us);
  void Stop(uint64_t now_us);

  // Mixes on up to `until_us` of show time (never past the stop) into Samples(); returns
  // how many it mixed, which start at stream index FirstIndex().
  uint32_t MixUntil(uint64_t until_us);
  const uint8_t* Samples() const { return out_.data(); }
  uint64_t FirstIndex() const { return first_index_; }

  bool Started() const { return started_; }
  bool Playing() const { return playing_; }
  uint64_t StartUs() const { return start_us_; }
  uint16_t RateHz() const { return song_.rate_hz; }
  // The stream's length once stopped: rate x (stop - start), whole samples.
  uint64_t StopCount() const { return stop_count_; }

 private:
  static constexpr uint32_t kMaxMix = 32768;
  uint64_t Due(uint64_t time_us) const;

  modmix::Song song_;
  std::vector<uint8_t> module_;
  std::vector<uint8_t> out_ = std::vector<uint8_t>(kMaxMix);
  uint8_t volumes_[4] = {255, 255, 255, 255};
  bool started_ = false;
  bool playing_ = false;
  bool sounds_ = false;
  uint64_t start_us_ = 0;
  uint64_t mixed_ = 0;
  uint64_t first_index_ = 0;
  uint64_t stop_count_ = UINT64_MAX;
};

// The page's clock, made before the machine that runs on it.
struct PageClockHolder {
  PageClock page_clock;
};

class PageMachine final : public PageClockHolder, public VirtualPc {
 public:
  // The page's machine in 80x25 colour text, the screen, cursor and environment as
  // `config` has them.
  explicit PageMachine(const MachineConfig& config);

  // The run-time's start-up, the console's, then `entry`, which ends through Halt.
  [[noreturn]] void Run(void (*entry)());
  // The program's end: the music stops, the host hears it (ProgramEnded), and the machine
  // hands control back to the page for good.
  [[noreturn]] void End(uint8_t exit_code) override;
  bool Ended() const { return ended_; }
  int ExitCode() const { return exit_code_; }
  uint64_t EndUs() const { return end_us_; }

  DosFileCalls& Dos() override { return files; }
  KitCalls& Kit() override { return kit_; }

  PageFiles files;
  PageSoundBlaster player;

 private:
  // The program's kit calls on the page: the play steps (runtime/player_steps.h) on the
  // page's files, memory and Sound Blaster.
  class PageKit final : public KitCalls {
   public:
    explicit PageKit(PageMachine& machine) : m_(machine) {}
    void Init() override {}  // the page's devices are known before the program starts
    void SetVolumes(uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) override {
      m_.player.SetVolumes(v1, v2, v3, v4);
    }
    void Play(uint16_t& status,
              uint16_t device,
              uint16_t rate_hz,
              uint8_t effect_option,
              uint8_t song_end_mode,
              const ShortString& file_name) override;
    void Stop() override;

   private:
    PageMachine& m_;
  };
  struct KitSteps;

  PageKit kit_{*this};
  uint32_t module_bytes_ = 0;  // taken from DOS memory while playing
  bool ended_ = false;
  int exit_code_ = 0;
  uint64_t end_us_ = 0;
};

// The one machine of the page; the page's host makes it.
PageMachine& ThePageMachine();

// Provided by the page: hands control back to it (the machine's stack is put away and
// brought back when the page resumes the show).
extern "C" __attribute__((import_module("env"), import_name("bbsad_yield"))) void PageYield();
