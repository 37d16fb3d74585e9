// The program's hardware calls on the real PC.

#include "pc/pc.h"
#include "dos/dos_services.h"

namespace pc {

void OutPort(uint16_t port, uint8_t value) {
  dosrt::OutPort(port, value);
}

uint8_t* Memory(uint16_t segment, uint16_t offset) {
  return dosrt::Far(segment, offset);
}

void Intr(uint8_t vector, Registers& registers) {
  dosrt::Call(vector, registers);
}

}  // namespace pc
