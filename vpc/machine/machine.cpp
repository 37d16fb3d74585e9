// The machine comes up in the state a host or test describes (video mode, cursor, screen,
// environment, directory, memory), then runs the program as DOS would: the run-time's
// start-up takes its heap from the memory DOS left free, its console starts, and
// the program runs until it returns, halts or stops on an error.

#include "vpc/machine/machine.h"

#include <algorithm>

#include "pc/ports.h"
#include "vpc/parts/runtime.h"

namespace {

constexpr uint8_t kBlankAttribute = 0x07;
constexpr uint8_t kCtrlC = 0x03;
constexpr int kBreakExitCode = 255;

}  // namespace

Machine::Machine(Clock& machine_clock, MachineConfig config)
    : clock(machine_clock),
      bios(memory, attributes, characters),
      player(files, dos_memory, machine_clock),
      display(memory, bios, dac, attributes, characters),
      config_(std::move(config)) {
  bios.SetVideoState(config_.video_mode, config_.rows);
  bios.SetCursorPosition0(static_cast<uint8_t>(std::max(config_.cursor_column, uint8_t{1}) - 1),
                          static_cast<uint8_t>(std::max(config_.cursor_row, uint8_t{1}) - 1));
  const uint16_t segment = ActiveTextSegment();
  const size_t cells = static_cast<size_t>(bios.Columns()) * static_cast<size_t>(bios.Rows());
  for (size_t i = 0; i < cells; ++i) {
    const ScreenCell cell =
        i < config_.screen.size() ? config_.screen[i] : ScreenCell{' ', kBlankAttribute};
    memory.SetByte(segment, static_cast<uint16_t>(2 * i), cell.character);
    memory.SetByte(segment, static_cast<uint16_t>(2 * i + 1), cell.attribute);
  }
  dac.Reset();
  environment.SetBlock(config_.environment);
  files.SetCurrentDirectory(config_.current_directory);
  files.SetProgramPath(config_.program_path);
  dos_memory.SetFree(config_.dos_free_bytes);
}

Machine::~Machine() = default;

int Machine::Run(void (*entry)()) {
  // Nested runs put the outer machine back, also when something other than the program's
  // end unwinds through here.
  struct Binding {
    Machine* previous;
    ~Binding() { BindToThread(previous); }
  } binding{BindToThread(this)};
  int exit_code = 0;
  try {
    wait_.Reset();
    run_time.Start();
    entry();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  Hooks().ProgramEnded(exit_code);
  return exit_code;
}

ScreenCell Machine::CellAt(int column, int row) const {
  const int offset = ((row - 1) * bios.Columns() + (column - 1)) * 2;
  const uint16_t segment = ActiveTextSegment();
  return ScreenCell{.character = memory.Byte(segment, static_cast<uint16_t>(offset)),
                    .attribute = memory.Byte(segment, static_cast<uint16_t>(offset + 1))};
}

uint16_t Machine::ActiveTextSegment() const {
  return bios.TextSegment();
}

void Machine::OutPort(uint16_t port, uint8_t value) {
  if (port_trace.enabled) {
    port_trace.writes.push_back(PortWrite{.port = port, .value = value, .time_us = clock.NowUs()});
  }
  switch (port) {
    case Port::kDacReadIndex:
    case Port::kDacWriteIndex:
    case Port::kDacData:
      dac.WritePort(port, value);
      break;
    default:
      break;  // nothing else listens on this machine's bus
  }
  Hooks().AfterPortWrite(port, value);
}

uint8_t* Machine::TakeHeapArena(uint16_t max_bytes, uint16_t& bytes) {
  dos_memory.Give(heap_taken_bytes_);
  bytes = static_cast<uint16_t>(std::min<uint32_t>(max_bytes, dos_memory.FreeBytes()));
  heap_taken_bytes_ = bytes;
  dos_memory.Take(heap_taken_bytes_);
  return memory.At(kHeapSegment, 0);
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
  throw ProgramEnd{kBreakExitCode};
}
