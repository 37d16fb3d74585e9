// The host's machine comes up in the state a host or test describes (video mode, cursor,
// screen, environment, directory, memory), then runs the program as DOS would until it
// returns, halts or stops on an error.

#include "vpc/machine/machine.h"

#include "vpc/parts/runtime.h"

namespace {

constexpr uint8_t kCtrlC = 0x03;
constexpr int kBreakExitCode = 255;

}  // namespace

Machine::Machine(Clock& machine_clock, MachineConfig config)
    : VirtualPc(machine_clock, config),
      player(files, dos_memory, machine_clock),
      config_(std::move(config)) {
  files.SetCurrentDirectory(config_.current_directory);
  files.SetProgramPath(config_.program_path);
}

Machine::~Machine() = default;

int Machine::Run(void (*entry)()) {
  // Nested runs put the outer machine back, also when something other than the program's
  // end unwinds through here.
  struct Binding {
    VirtualPc* previous;
    ~Binding() { BindToThread(previous); }
  } binding{BeginRun()};
  int exit_code = 0;
  try {
    run_time.Start();
    entry();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  Hooks().ProgramEnded(exit_code);
  return exit_code;
}

void Machine::TracePort(uint16_t port, uint8_t value) {
  if (port_trace.enabled) {
    port_trace.writes.push_back(PortWrite{.port = port, .value = value, .time_us = clock.NowUs()});
  }
}

void Machine::End(uint8_t exit_code) {
  throw ProgramEnd{exit_code};
}

void Machine::BeforeDosFileCall() {
  if (!config_.dos_break_check) {
    return;
  }
  const std::optional<uint16_t> key = keyboard.Peek();
  if (!key || (*key & 0xFF) != kCtrlC) {
    return;
  }
  keyboard.Read();
  for (uint8_t c : {'^', 'C', '\r', '\n'}) {
    bios.Teletype(c);
  }
  End(kBreakExitCode);
}
