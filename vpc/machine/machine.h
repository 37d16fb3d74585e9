#pragma once

// The virtual PC as a host or a test runs it: the machine (vpc/machine/virtual_pc.h) with
// DOS's files on the host's file system, the module-player kit on a thread of its own, and
// the program's end unwinding to Run. A host or a test builds one, sets its start state,
// and runs the program on it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vpc/kit/player_kit.h"
#include "vpc/machine/virtual_pc.h"
#include "vpc/parts/dos_files.h"
#include "vpc/parts/port_trace.h"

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

class Machine final : public VirtualPc {
 public:
  Machine(Clock& clock, MachineConfig config = {});
  ~Machine();

  // Runs `entry` as the program: the run-time's start-up (its heap, then its console),
  // then `entry`. Returns the exit code, whether the program ended by
  // returning (0), by Halt, by a run-time error stop (the error's low byte, as DOS keeps
  // it) or by Ctrl-Break (255). The hooks hear the code; the machine's state stays as the
  // program left it. The heap of an earlier run on the same machine goes back to DOS
  // memory when the next run starts.
  int Run(void (*entry)());

  DosFileCalls& Dos() override { return files; }
  KitCalls& Kit() override { return player; }
  // Unwinds to Run, which hands the exit code to the host.
  [[noreturn]] void End(uint8_t exit_code) override;
  // DOS's BREAK ON (see MachineConfig::dos_break_check).
  void BeforeDosFileCall() override;

  DosFiles files;
  PlayerKit player;
  PortTrace port_trace;

 private:
  void TracePort(uint16_t port, uint8_t value) override;
  MachineConfig config_;
};
