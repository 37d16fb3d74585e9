#pragma once

// The virtual PC: memory (with the BIOS data area and text video memory in it), the BIOS
// video service, the VGA behind its ports, the keyboard buffer, DOS's environment and
// memory, the display, and the one run-time loaded on it, which reaches the machine only
// through its seam. What differs between the machine's uses is given to it: its clock, its
// DOS files, its module-player kit and how the program's end returns to whoever ran it (a
// host's Machine, vpc/machine/machine.h; the web page's, vpc/page/page_machine.h). The
// program's calls are bound to it once (pc_binding.cpp). Nothing here is global, so many
// machines can live in one process; one runs the program at a time on a given thread.

#include <cstdint>
#include <string>
#include <vector>
#ifndef __wasm__
#include <filesystem>
#endif

#include "pc/screen_cell.h"
#include "pc/video_bios.h"
#include "runtime/paced_wait.h"
#include "runtime/run_time.h"
#include "vpc/parts/attribute_controller.h"
#include "vpc/parts/bios.h"
#include "vpc/parts/character_generator.h"
#include "vpc/parts/clock.h"
#include "vpc/parts/display.h"
#include "vpc/parts/dos_environment.h"
#include "vpc/parts/dos_memory.h"
#include "vpc/parts/host_hooks.h"
#include "vpc/parts/keyboard.h"
#include "vpc/parts/machine_calls.h"
#include "vpc/parts/memory.h"
#include "vpc/parts/vga_dac.h"

// The state the machine comes up in.
struct MachineConfig {
  // Modes 0-3 and 7 are kept by the console; others make it set mode 3.
  uint8_t video_mode = VideoMode::kColour80x25;
  uint8_t rows = 25;          // 25 or 50
  uint8_t cursor_column = 1;  // 1-based start position of the cursor
  uint8_t cursor_row = 1;
  // Start-up screen contents: cells for the active text segment, row-major from the top
  // left; fewer than rows x 80 leaves the rest blank in attribute 0x07.
  std::vector<ScreenCell> screen = {};
  // "NAME=value" entries, in order, as the DOS environment block holds them.
  std::vector<std::string> environment = {};
#ifndef __wasm__  // the page's DOS files are in its memory, with no file system
  // Directory that bare DOS names resolve in.
  std::filesystem::path current_directory = ".";
  // The program's own file; empty means the running executable, as the kernel names it.
  std::filesystem::path program_path = {};
#endif
  // Memory DOS leaves the program once it is loaded with its stack: the heap gets up to
  // 10,000 bytes of it, the rest is free DOS memory for the module player.
  uint32_t dos_free_bytes = 512 * 1024;
  // DOS's BREAK ON: every file call first looks for a typed Ctrl-C (character 3) at the
  // head of the keyboard buffer and, finding one, takes it, echoes "^C" and a line end
  // and ends the program with exit code 255. Off, as DOS starts, file calls never look.
  bool dos_break_check = false;
};

class VirtualPc;

// The one run-time's seam (runtime/seam.h) on the virtual PC: its calls reach the machine
// the run-time is loaded on (vpc/machine/pc_binding.cpp).
class PcSeam {
 public:
  explicit PcSeam(VirtualPc& machine) : machine_(machine) {}
  VirtualPc& Of() const { return machine_; }

 private:
  VirtualPc& machine_;
};

class VirtualPc {
 public:
  VirtualPc(Clock& clock, const MachineConfig& config);
  VirtualPc(const VirtualPc&) = delete;
  VirtualPc& operator=(const VirtualPc&) = delete;

  // Where the program's calls in pc/pc.h go while this machine runs it. A run binds the
  // machine to its calling thread for its length (BindToThread) and puts back whatever
  // was bound before; this is the one binding between the program's free functions and a
  // machine. Calling it on a thread with no machine running aborts with a message.
  static VirtualPc& Current();

  // The machine's DOS files and module-player kit.
  virtual DosFileCalls& Dos() = 0;
  virtual KitCalls& Kit() = 0;
  // DOS's program end: returns to whoever ran the program with the exit code.
  [[noreturn]] virtual void End(uint8_t exit_code) = 0;
  // What DOS does on entry to each of the program's file calls.
  virtual void BeforeDosFileCall() {}

  // The cell at a 1-based column and row of the text screen that the adapter shows (the
  // monochrome segment in mode 7, the colour segment otherwise).
  ScreenCell CellAt(int column, int row) const;
  uint16_t ActiveTextSegment() const;

  HostHooks& Hooks() { return host_hooks.Get(); }

  // Components, public so that hosts and tests can look at and drive them.
  Clock& clock;
  // A host presents the machine by putting its hooks here with a ScopedHostHooks. Before
  // the parts, which are given it.
  HostHooksSlot host_hooks;
  PhysicalMemory memory;
  VgaDac dac;
  AttributeController attributes;
  CharacterGenerator characters;
  Bios bios;
  Keyboard keyboard;
  DosEnvironment environment;
  DosMemory dos_memory;
  // What the monitor shows; hosts present its frames.
  Display display;
  // The run-time as loaded on this machine, and its console and heap for hosts and tests
  // to look at. It reaches the machine through the seam alone.
  PcSeam pc_seam{*this};
  rt::RunTime run_time{pc_seam};
  rt::Console& console = run_time.console;
  rt::Heap& heap = run_time.heap;

  // Where the run-time's heap lies in memory.
  static constexpr uint16_t kHeapSegment = 0x2000;
  // DOS's part in the run-time's start-up: the heap of an earlier run on this machine goes
  // back to DOS memory, then the arena takes up to `max_bytes` of what is free, with no
  // minimum.
  uint8_t* TakeHeapArena(uint16_t max_bytes, uint16_t& bytes);
  // The timer's wait, paced on the machine's clock by the run-time's rule. It starts when
  // the program asks for it, before the host's hooks take their share of it: a wait that
  // started when they were done would start afresh, a whole wait late.
  void BeforeWait(uint16_t delay_ms) {
    wait_asked_us_ = clock.NowUs();
    Hooks().BeforeWait(delay_ms);
  }
  void WaitMilliseconds(uint16_t delay_ms) {
    const uint64_t asked_us = wait_asked_us_ != 0 ? wait_asked_us_ : clock.NowUs();
    wait_asked_us_ = 0;
    clock.SleepUntilUs(wait_.Start(asked_us, delay_ms));
  }
  // When a wait of `delay_ms` begun now would end: a host's work in the wait ends by then.
  uint64_t WaitEndUs(uint16_t delay_ms) const {
    return wait_.EndOf(wait_asked_us_ != 0 ? wait_asked_us_ : clock.NowUs(), delay_ms);
  }
  // Routes a port write to the device behind it, tells the trace and then the hooks.
  void OutPort(uint16_t port, uint8_t value);

 protected:
  ~VirtualPc() = default;
  // The start of a run: this thread's program calls go to this machine (the one before
  // comes back from the return value), the first wait counts from now, the run-time starts.
  VirtualPc* BeginRun();
  // Makes `machine` the one this thread's program calls go to; returns the one before.
  // Defined beside the calls, so that a program linked with the machine always finds them.
  static VirtualPc* BindToThread(VirtualPc* machine);
  // Every port write, before the device behind the port takes it.
  virtual void TracePort(uint16_t /*port*/, uint8_t /*value*/) {}

 private:
  uint32_t heap_taken_bytes_ = 0;  // what the last run's start-up took from DOS memory
  rt::PacedWait<uint64_t, rt::kMicrosecondsPer16Ms> wait_;
  uint64_t wait_asked_us_ = 0;  // when the wait under way was asked for; 0: none
};
