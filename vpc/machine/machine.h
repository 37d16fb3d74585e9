#pragma once

// The virtual PC as a host or a test runs it: the machine (vpc/machine/virtual_pc.h) with
// DOS's files on the host's file system, the module-player kit on a thread of its own, and
// the program's end unwinding to Run. A host or a test builds one, sets its start state,
// and runs the program on it.

#include <cstdint>

#include "vpc/kit/player_kit.h"
#include "vpc/machine/virtual_pc.h"
#include "vpc/parts/dos_files.h"
#include "vpc/parts/port_trace.h"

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
