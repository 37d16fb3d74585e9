#pragma once

// One virtual PC: memory (with the BIOS data area and text video memory in it), the BIOS
// video service, the VGA DAC behind its ports, the keyboard buffer, a clock, DOS files,
// environment and memory, and the module-player kit; and, loaded on it, the one run-time
// the program is built on (its console and heap), which reaches the machine only through
// its seam. A host or a test builds one, sets its start state, and runs the program on
// it; nothing here is global, so many machines can live in one process (one runs the
// program at a time on a given thread).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/paced_wait.h"
#include "runtime/run_time.h"
#include "vpc/kit/player_kit.h"
#include "vpc/parts/attribute_controller.h"
#include "vpc/parts/bios.h"
#include "vpc/parts/character_generator.h"
#include "vpc/parts/clock.h"
#include "vpc/parts/display.h"
#include "vpc/parts/dos_environment.h"
#include "vpc/parts/dos_files.h"
#include "vpc/parts/dos_memory.h"
#include "vpc/parts/host_hooks.h"
#include "vpc/parts/keyboard.h"
#include "vpc/parts/memory.h"
#include "vpc/parts/port_trace.h"
#include "vpc/parts/vga_dac.h"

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
  // Directory that bare DOS names resolve in.
  std::filesystem::path current_directory = ".";
  // The program's own file; empty means the running executable, as the kernel names it.
  std::filesystem::path program_path = {};
  // Memory DOS leaves the program once it is loaded with its stack: the heap gets up to
  // 10,000 bytes of it, the rest is free DOS memory for the module player.
  uint32_t dos_free_bytes = 512 * 1024;
  // DOS's BREAK ON: every file call first looks for a typed Ctrl-C (character 3) at the
  // head of the keyboard buffer and, finding one, takes it, echoes "^C" and a line end
  // and ends the program with exit code 255. Off, as DOS starts, file calls never look.
  bool dos_break_check = false;
};

class Machine;

// The one run-time's seam (runtime/seam.h) on a virtual PC: its calls reach the machine the
// run-time is loaded on (vpc/machine/pc_binding.cpp).
class PcSeam {
 public:
  explicit PcSeam(Machine& machine) : machine_(machine) {}
  Machine& Of() const { return machine_; }

 private:
  Machine& machine_;
};

class Machine {
 public:
  Machine(Clock& clock, MachineConfig config = {});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();

  // Runs `entry` as the program: the run-time's start-up (its heap, then its console),
  // then `entry`. Returns the exit code, whether the program ended by
  // returning (0), by Halt, by a run-time error stop (the error's low byte, as DOS keeps
  // it) or by Ctrl-Break (255). The hooks hear the code; the machine's state stays as the
  // program left it. The heap of an earlier run on the same machine goes back to DOS
  // memory when the next run starts.
  int Run(void (*entry)());

  // Where the program's calls in pc/pc.h go while this machine runs it. Run binds
  // the machine to its calling thread for the length of the run (and puts back whatever
  // was bound before); this is the one binding between the program's free functions and a
  // machine. Calling it on a thread with no machine running aborts with a message.
  static Machine& Current();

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
  PortTrace port_trace;
  VgaDac dac;
  AttributeController attributes;
  CharacterGenerator characters;
  Bios bios;
  Keyboard keyboard;
  DosEnvironment environment;
  DosFiles files;
  DosMemory dos_memory;
  PlayerKit player;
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
  // The timer's wait, paced on the machine's clock by the run-time's rule.
  void WaitMilliseconds(uint16_t delay_ms) {
    clock.SleepUntilUs(wait_.Start(clock.NowUs(), delay_ms));
  }

  // Routes a port write to the device behind it and records it in the trace.
  void OutPort(uint16_t port, uint8_t value);
  // What DOS does on entry to each of the program's file calls (see dos_break_check).
  void BeforeDosFileCall();

 private:
  // Makes `machine` the one this thread's program calls go to; returns the one before.
  // Defined beside the calls, so that a program linked with the machine always finds them.
  static Machine* BindToThread(Machine* machine);

  MachineConfig config_;
  uint32_t heap_taken_bytes_ = 0;  // what the last run's start-up took from DOS memory
  rt::PacedWait<uint64_t, rt::kMicrosecondsPer16Ms> wait_;
};
