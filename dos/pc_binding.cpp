// The program's hardware calls and the one run-time's seam on the real PC, and the one
// run-time the program has here. The wait is a busy wait on the PC's clock (pc_timer.h).

#include "dos/dos_binding.h"

#include "dos/dos_services.h"
#include "dos/pc_timer.h"
#include "pc/pc.h"
#include "runtime/run_time.h"
#include "runtime/seam.h"

// The real PC has nothing to tell the seam's calls apart by.
class PcSeam {};

namespace {

constexpr uint32_t kMaxHeapSegmentBytes = 0x10000;

PcSeam the_pc;
rt::RunTime the_run_time(the_pc);

}  // namespace

extern "C" uint8_t __heap_start[];

namespace dosrt {

void StartProgramRunTime() {
  the_run_time.Start();
}

}  // namespace dosrt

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

namespace seam {

uint8_t* Memory(PcSeam& /*pc*/, uint16_t segment, uint16_t offset) {
  return dosrt::Far(segment, offset);
}

void VideoBios(PcSeam& /*pc*/, Registers& registers) {
  dosrt::Call(dosrt::Vector::kVideo, registers);
}

bool KeyWaiting(PcSeam& /*pc*/) {
  Registers r;
  r.set_ah(dosrt::KeyboardFunction::kKeyStatus);
  dosrt::Call(dosrt::Vector::kKeyboard, r);
  return (r.flags & dosrt::kZeroFlag) == 0;
}

// The run-time's int 1Bh handler only notes the break.
bool TakeBreak(PcSeam& /*pc*/) {
  if (dos_break_pending == 0) {
    return false;
  }
  dos_break_pending = 0;
  return true;
}

void WaitMilliseconds(PcSeam& /*pc*/, uint16_t delay_ms) {
  dosrt::WaitMilliseconds(delay_ms);
}

// The arena starts above the stack and ends where the memory block DOS gave the program
// does, or the segment.
uint8_t* HeapArena(PcSeam& /*pc*/, uint16_t max_bytes, uint16_t& bytes) {
  const uint16_t memory_top =
      *reinterpret_cast<const uint16_t*>(dosrt::Far(dos_psp_segment, dosrt::Psp::kMemoryTop));
  const uint16_t program = dosrt::ProgramSegment();
  uint32_t block_end = memory_top <= program ? 0 : static_cast<uint32_t>(memory_top - program) << 4;
  if (block_end > kMaxHeapSegmentBytes) {
    block_end = kMaxHeapSegmentBytes;
  }
  const uint32_t start = dosrt::NearOffset(__heap_start);
  uint32_t free_bytes = block_end > start ? block_end - start : 0;
  bytes = static_cast<uint16_t>(free_bytes > max_bytes ? max_bytes : free_bytes);
  return __heap_start;
}

void Exit(PcSeam& /*pc*/, uint8_t exit_code) {
  dosrt::Exit(exit_code);
}

rt::RunTime& ProgramRunTime() {
  return the_run_time;
}

// A real PC shows its screen all the time.
void BeforeOutput(PcSeam& /*pc*/) {}
void AfterChar(PcSeam& /*pc*/, uint8_t /*character*/, uint8_t /*attribute*/) {}
void AfterLineEnd(PcSeam& /*pc*/) {}
void BeforeWait(PcSeam& /*pc*/, uint16_t /*delay_ms*/) {}
void BeforeKeyTest(PcSeam& /*pc*/) {}

}  // namespace seam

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

namespace {
namespace VgaPort {
constexpr uint16_t kAttribute = 0x3C0;
constexpr uint16_t kMiscellaneousWrite = 0x3C2;
constexpr uint16_t kSequencerIndex = 0x3C4;
constexpr uint16_t kSequencerData = 0x3C5;
constexpr uint16_t kMiscellaneousRead = 0x3CC;
constexpr uint16_t kInputStatusFromCrtc = 6;  // 0x3DA beside 0x3D4, 0x3BA beside 0x3B4
}  // namespace VgaPort
namespace Sequencer {
constexpr uint8_t kReset = 0x00;
constexpr uint8_t kClockingMode = 0x01;
constexpr uint8_t kHeldInReset = 0x01;
constexpr uint8_t kRunning = 0x03;
constexpr uint8_t kEightDots = 0x01;
}  // namespace Sequencer
constexpr uint8_t kDotClockBits = 0x0C;
constexpr uint8_t kDotClock28MHz = 0x04;  // 25 MHz is 0
// The horizontal panning register, with the palette left to the display: 8 is no panning
// in 9-dot cells, 0 in 8-dot ones.
constexpr uint8_t kPanningRegister = 0x33;
constexpr uint8_t kNinePanning = 8;

void WriteSequencer(uint8_t index, uint8_t value) {
  dosrt::OutPort(VgaPort::kSequencerIndex, index);
  dosrt::OutPort(VgaPort::kSequencerData, value);
}
}  // namespace

void SetEightDotCells(bool on) {
  const uint8_t miscellaneous = dosrt::InPort(VgaPort::kMiscellaneousRead);
  dosrt::OutPort(VgaPort::kSequencerIndex, Sequencer::kClockingMode);
  const uint8_t clocking = dosrt::InPort(VgaPort::kSequencerData);
  // The dot clock changes only while the sequencer is held.
  WriteSequencer(Sequencer::kReset, Sequencer::kHeldInReset);
  dosrt::OutPort(
      VgaPort::kMiscellaneousWrite,
      static_cast<uint8_t>((miscellaneous & ~kDotClockBits) | (on ? 0 : kDotClock28MHz)));
  WriteSequencer(Sequencer::kClockingMode,
                 static_cast<uint8_t>(on ? clocking | Sequencer::kEightDots
                                         : clocking & ~Sequencer::kEightDots));
  WriteSequencer(Sequencer::kReset, Sequencer::kRunning);
  const uint16_t crtc =
      *reinterpret_cast<const uint16_t*>(dosrt::Far(Segment::kBiosData, BiosData::kCrtcPort));
  dosrt::InPort(static_cast<uint16_t>(crtc + VgaPort::kInputStatusFromCrtc));
  dosrt::OutPort(VgaPort::kAttribute, kPanningRegister);
  dosrt::OutPort(VgaPort::kAttribute, on ? 0 : kNinePanning);
}

}  // namespace video
