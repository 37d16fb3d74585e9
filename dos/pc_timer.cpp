// Reading the clock: with interrupts off, the tick count and the latched count of channel 0
// belong together unless the counter ran out and its tick is not counted yet (its interrupt
// waits at the PIC, or an emulator's count runs out an instant before it raises the
// interrupt). Such a reading is one period behind the one before it, so the clock stays
// where it was until the tick is counted: a busy wait reads it many times a tick.

#include "dos/pc_timer.h"

#include "dos/dos_services.h"
#include "pc/pc.h"
#include "runtime/paced_wait.h"

namespace {

namespace PitPort {
constexpr uint16_t kChannel0 = 0x40;
constexpr uint16_t kControl = 0x43;
}  // namespace PitPort
namespace PitCommand {
constexpr uint8_t kLatchChannel0 = 0x00;
constexpr uint8_t kChannel0RateGenerator = 0x34;  // low then high byte, mode 2
constexpr uint8_t kChannel0SquareWave = 0x36;     // the BIOS's setting
}  // namespace PitCommand

struct Timer {
  uint16_t divisor = 0;  // 0: the BIOS's 65,536
  volatile uint32_t driven_clocks = 0;
  uint32_t last = 0;
};
// 1,193.182 clocks a millisecond: 19,091 / 16 is 1,193.1875.
rt::PacedWait<uint32_t, 19091> pace;
Timer timer;

void LoadChannel0(uint8_t command, uint16_t divisor) {
  dosrt::OutPort(PitPort::kControl, command);
  dosrt::OutPort(PitPort::kChannel0, static_cast<uint8_t>(divisor));
  dosrt::OutPort(PitPort::kChannel0, static_cast<uint8_t>(divisor >> 8));
}

}  // namespace

namespace dosrt {

void TimerStart() {
  DisableInterrupts();
  TimerLoad(0);
  EnableInterrupts();
  SetExitStep(ExitStep::kTimer, TimerStop);
}

void TimerStop() {
  DisableInterrupts();
  LoadChannel0(PitCommand::kChannel0SquareWave, 0);
  EnableInterrupts();
}

uint32_t TimerClocks() {
  if (timer.divisor != 0) {
    // A player's interrupts count the time, a sample period at a time: no port to read,
    // so the samples it times keep their beat.
    return timer.driven_clocks;
  }
  DisableInterrupts();
  const uint16_t ticks =
      *reinterpret_cast<const volatile uint16_t*>(Far(Segment::kBiosData, kTimerTicks));
  OutPort(PitPort::kControl, PitCommand::kLatchChannel0);
  const uint8_t low = InPort(PitPort::kChannel0);
  const uint16_t count = static_cast<uint16_t>(low | (InPort(PitPort::kChannel0) << 8));
  // The count runs 65,535 down to 1, then 0 as it reloads.
  uint32_t now = (static_cast<uint32_t>(ticks) << 16) + static_cast<uint16_t>(0 - count);
  // Far back, it is the BIOS's count starting again at midnight, which the wait follows.
  if (timer.last - now < 0x10000) {
    now = timer.last;
  }
  timer.last = now;
  EnableInterrupts();
  return now;
}

void WaitMilliseconds(uint16_t delay_ms, const volatile bool& done) {
  pace.Start(TimerClocks(), delay_ms);
  while (!pace.Over(TimerClocks())) {
    if (done) {
      pace.Reset();
      return;
    }
  }
}

void TimerLoad(uint16_t divisor) {
  LoadChannel0(PitCommand::kChannel0RateGenerator, divisor);
  timer.driven_clocks = 0;
  timer.divisor = divisor;
}

void TimerInterrupt() {
  timer.driven_clocks = timer.driven_clocks + timer.divisor;
}

}  // namespace dosrt
