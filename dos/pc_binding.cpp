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

namespace video {

namespace {
constexpr uint16_t Function(uint8_t ah, uint8_t al) {
  return static_cast<uint16_t>(ah << 8 | al);
}
__attribute__((noinline)) void VideoCall(uint16_t ax, uint16_t bx) {
  asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "memory", "cc", "ecx", "edx", "esi", "edi");
}
}  // namespace

void SetBlink(bool on) {
  VideoCall(Function(VideoFunction::kPaletteControl, PaletteControl::kSetBlink), on ? 1 : 0);
}

// ES is the program's segment, as always, so the table goes at ES:BP by its near address;
// BP is the frame's, kept round the call.
void LoadFont(uint8_t block, const uint8_t* glyphs, uint8_t first, uint16_t count, uint8_t height) {
  asm volatile("pushl %%ebp\n\tmovw %w4, %%bp\n\tint $0x10\n\tpopl %%ebp"
               :
               : "a"(Function(VideoFunction::kCharacterGenerator, FontFunction::kLoadUserFont)),
                 "b"(static_cast<uint16_t>(height << 8 | block)), "c"(count),
                 "d"(static_cast<uint16_t>(first)), "S"(dosrt::NearOffset(glyphs))
               : "memory", "cc", "edi");
}

void ShowFont(uint8_t block) {
  VideoCall(Function(VideoFunction::kCharacterGenerator, FontFunction::kMapSelect),
            FontFunction::MapSelectOf(block));
}

}  // namespace video
