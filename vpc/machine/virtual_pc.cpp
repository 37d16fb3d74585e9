// The machine comes up in the state it is given (video mode, cursor, screen, environment,
// memory); a run then starts as DOS would: the run-time's start-up takes its heap from the
// memory DOS left free and its console starts.

#include "vpc/machine/virtual_pc.h"

#include <algorithm>

#include "pc/ports.h"

namespace {
constexpr uint8_t kBlankAttribute = 0x07;
}  // namespace

VirtualPc::VirtualPc(Clock& machine_clock, const MachineConfig& start)
    : clock(machine_clock),
      bios(memory, attributes, characters),
      display(memory, bios, dac, attributes, characters) {
  bios.SetVideoState(start.video_mode, start.rows);
  bios.SetCursorPosition0(static_cast<uint8_t>(std::max(start.cursor_column, uint8_t{1}) - 1),
                          static_cast<uint8_t>(std::max(start.cursor_row, uint8_t{1}) - 1));
  const uint16_t segment = ActiveTextSegment();
  const size_t cells = static_cast<size_t>(bios.Columns()) * static_cast<size_t>(bios.Rows());
  for (size_t i = 0; i < cells; ++i) {
    const ScreenCell cell =
        i < start.screen.size() ? start.screen[i] : ScreenCell{' ', kBlankAttribute};
    memory.SetByte(segment, static_cast<uint16_t>(2 * i), cell.character);
    memory.SetByte(segment, static_cast<uint16_t>(2 * i + 1), cell.attribute);
  }
  dac.Reset();
  environment.SetBlock(start.environment);
  dos_memory.SetFree(start.dos_free_bytes);
}

VirtualPc* VirtualPc::BeginRun() {
  VirtualPc* previous = BindToThread(this);
  wait_.Reset();
  return previous;
}

ScreenCell VirtualPc::CellAt(int column, int row) const {
  const int offset = ((row - 1) * bios.Columns() + (column - 1)) * 2;
  const uint16_t segment = ActiveTextSegment();
  return ScreenCell{.character = memory.Byte(segment, static_cast<uint16_t>(offset)),
                    .attribute = memory.Byte(segment, static_cast<uint16_t>(offset + 1))};
}

uint16_t VirtualPc::ActiveTextSegment() const {
  return bios.TextSegment();
}

void VirtualPc::OutPort(uint16_t port, uint8_t value) {
  TracePort(port, value);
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

uint8_t* VirtualPc::TakeHeapArena(uint16_t max_bytes, uint16_t& bytes) {
  dos_memory.Give(heap_taken_bytes_);
  bytes = static_cast<uint16_t>(std::min<uint32_t>(max_bytes, dos_memory.FreeBytes()));
  heap_taken_bytes_ = bytes;
  dos_memory.Take(heap_taken_bytes_);
  return memory.At(kHeapSegment, 0);
}
