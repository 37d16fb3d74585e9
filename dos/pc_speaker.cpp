// The speaker by pulse-width modulation. The PIT's channel 0 interrupts at the sample rate;
// each interrupt loads channel 2, in one-shot mode with its gate open, with the sample's
// pulse width, so the speaker is high for a share of the sample period that follows the
// sample: at 11 kHz the period is 108 input clocks, about 108 levels. The BIOS's own tick
// handler gets every interrupt that completes one of its 65,536-clock periods, and the
// clock the program's waits read (pc_timer.h) counts the interrupts.

#include "dos/dos_services.h"
#include "dos/pc_timer.h"
#include "dos/sound_devices.h"

namespace {

namespace PitPort {
constexpr uint16_t kChannel2 = 0x42;
constexpr uint16_t kControl = 0x43;
}  // namespace PitPort
namespace PitCommand {
constexpr uint8_t kChannel2OneShotLow = 0x90;  // channel 2, low byte only, mode 0
constexpr uint8_t kChannel2SquareWave = 0xB6;
}  // namespace PitCommand
constexpr uint16_t kSpeakerControl = 0x61;  // bit 0: channel 2's gate, bit 1: speaker on
constexpr uint8_t kGateAndSpeaker = 0x03;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr uint16_t kBlock = 128;  // 11.6 ms at 11 kHz

struct Speaker {
  bool running = false;
  uint8_t control_before = 0;
  uint16_t divisor = 0;
  uint16_t bios_clocks = 0;  // into the BIOS's 65,536-clock period
  dosrt::FillBlock fill = nullptr;
  uint8_t buffer[2 * kBlock] = {};
  uint16_t at = 0;
  volatile uint8_t owed = 0;  // 1 + the half to mix next, 0: none
  volatile bool mixing = false;
};
Speaker speaker;

}  // namespace

extern "C" uint8_t DosTimerInterrupt() {
  // At least one clock: a count of 0 would be the longest pulse, not the shortest.
  const uint16_t width = static_cast<uint16_t>((speaker.buffer[speaker.at] * speaker.divisor) >> 8);
  dosrt::OutPort(PitPort::kChannel2, static_cast<uint8_t>(width == 0 ? 1 : width));
  if (++speaker.at == kBlock) {
    speaker.owed = 1;
  } else if (speaker.at == 2 * kBlock) {
    speaker.at = 0;
    speaker.owed = 2;
  }
  dosrt::TimerInterrupt();
  const uint16_t before = speaker.bios_clocks;
  speaker.bios_clocks = static_cast<uint16_t>(before + speaker.divisor);
  // Past 65,536 the sum wraps round below where it was.
  if (speaker.bios_clocks < before) {
    // The BIOS's handler acknowledges the interrupt itself; the mix waits for the next.
    return 1;
  }
  dosrt::OutPort(kPicCommand, kEndOfInterrupt);
  if (speaker.owed != 0 && !speaker.mixing) {
    speaker.mixing = true;
    const uint8_t half = speaker.owed - 1;
    speaker.owed = 0;
    dosrt::EnableInterrupts();
    speaker.fill(speaker.buffer + half * kBlock, kBlock);
    dosrt::DisableInterrupts();
    speaker.mixing = false;
  }
  return 0;
}

namespace dosrt {

namespace {
// The nearest divisor; the pulse width is loaded as one byte: 4,679 Hz at the least.
uint16_t Divisor(uint16_t rate_hz) {
  const uint32_t divisor = (kPitHz + rate_hz / 2) / (rate_hz == 0 ? 1 : rate_hz);
  return static_cast<uint16_t>(divisor > 255 ? 255 : divisor);
}
}  // namespace

uint16_t SpeakerRate(uint16_t rate_hz) {
  const uint16_t divisor = Divisor(rate_hz);
  return static_cast<uint16_t>((kPitHz + divisor / 2) / divisor);
}

void SpeakerStart(uint16_t rate_hz, FillBlock fill) {
  speaker = Speaker{};
  speaker.fill = fill;
  speaker.divisor = Divisor(rate_hz);
  fill(speaker.buffer, 2 * kBlock);
  speaker.control_before = InPort(kSpeakerControl);
  DisableInterrupts();
  OutPort(PitPort::kControl, PitCommand::kChannel2OneShotLow);
  OutPort(PitPort::kChannel2, 1);
  OutPort(kSpeakerControl, static_cast<uint8_t>(speaker.control_before | kGateAndSpeaker));
  TakeVector(Vector::kTimer, DosTimerEntry, &dos_timer_previous);
  TimerLoad(speaker.divisor);
  speaker.running = true;
  EnableInterrupts();
}

void SpeakerStop() {
  if (!speaker.running) {
    return;
  }
  DisableInterrupts();
  TimerLoad(0);
  GiveBackVector(Vector::kTimer);
  OutPort(kSpeakerControl, speaker.control_before);
  OutPort(PitPort::kControl, PitCommand::kChannel2SquareWave);
  speaker.running = false;
  EnableInterrupts();
}

}  // namespace dosrt
