// The DAC keeps one index and a component counter per direction. Setting an index
// restarts the red-green-blue cycle; after the third byte the index moves on by one and
// wraps at 256. Only the low six bits of each byte reach the converter.

#include "vpc/parts/vga_dac.h"

#include "pc/pc.h"
#include "pc/ports.h"

namespace {
constexpr uint8_t kSixBits = 0x3F;

uint8_t& Component(DacColour& colour, int component) {
  switch (component) {
    case 0:
      return colour.red;
    case 1:
      return colour.green;
    default:
      return colour.blue;
  }
}
}  // namespace

void VgaDac::Reset() {
  for (int i = 0; i < kRegisters; ++i) {
    registers_[i] = i < 64 ? EgaColour(i) : DacColour{};
  }
  write_index_ = 0;
  write_component_ = 0;
  read_index_ = 0;
  read_component_ = 0;
}

void VgaDac::WritePort(uint16_t port, uint8_t value) {
  switch (port) {
    case Port::kDacWriteIndex:
      write_index_ = value;
      write_component_ = 0;
      break;
    case Port::kDacReadIndex:
      read_index_ = value;
      read_component_ = 0;
      break;
    case Port::kDacData:
      Component(registers_[write_index_], write_component_) = value & kSixBits;
      if (++write_component_ == 3) {
        write_component_ = 0;
        ++write_index_;  // wraps at 256 with the byte
      }
      break;
    default:
      break;
  }
}

uint8_t VgaDac::ReadPort(uint16_t port) {
  switch (port) {
    case Port::kDacWriteIndex:
      return write_index_;
    case Port::kDacData: {
      uint8_t value = Component(registers_[read_index_], read_component_);
      if (++read_component_ == 3) {
        read_component_ = 0;
        ++read_index_;
      }
      return value;
    }
    default:
      return 0xFF;  // nothing answers on the bus
  }
}
