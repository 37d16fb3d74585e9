// The speaker by pulse-width modulation. The PIT's channel 0 interrupts at the sample rate;
// each interrupt loads channel 2, in one-shot mode with its gate open, with the sample's
// pulse width, so the speaker is high for a share of the sample period that follows the
// sample: at 11 kHz the period is 108 input clocks, about 108 levels. The BIOS's own tick
// handler gets every interrupt that completes one of its 65,536-clock periods.

#include "dos/dos_services.h"
#include "dos/sound_devices.h"

namespace {

namespace PitPort {
constexpr uint16_t kChannel0 = 0x40;
constexpr uint16_t kChannel2 = 0x42;
constexpr uint16_t kControl = 0x43;
}  // namespace PitPort
namespace PitCommand {
constexpr uint8_t kChannel0RateGenerator = 0x34;  // channel 0, low then high byte, mode 2
constexpr uint8_t kChannel0SquareWave = 0x36;     // the BIOS's setting
constexpr uint8_t kChannel2OneShotLow = 0x90;     // channel 2, low byte only, mode 0
constexpr uint8_t kChannel2SquareWave = 0xB6;
}  // namespace PitCommand
constexpr uint16_t kSpeakerControl = 0x61;  // bit 0: channel 2's gate, bit 1: speaker on
constexpr uint8_t kGateAndSpeaker = 0x03;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint32_t kPitHz = 1193182;
constexpr uint32_t kBiosPeriod = 0x10000;

constexpr uint16_t kBlock = 128;  // 11.6 ms at 11 kHz

struct Speaker {
  bool running = false;
  uint8_t control_before = 0;
  uint16_t divisor = 0;
  uint32_t bios_clocks = 0;
  dosrt::FillBlock fill = nullptr;
  uint8_t buffer[2 * kBlock] = {};
  uint16_t at = 0;
  volatile uint8_t owed = 0;  // 1 + the half to mix next, 0: none
  volatile bool mixing = false;
};
Speaker speaker;

void LoadChannel0(uint16_t divisor) {
  dosrt::OutPort(PitPort::kControl, divisor == 0 ? PitCommand::kChannel0SquareWave
                                                 : PitCommand::kChannel0RateGenerator);
  dosrt::OutPort(PitPort::kChannel0, static_cast<uint8_t>(divisor));
  dosrt::OutPort(PitPort::kChannel0, static_cast<uint8_t>(divisor >> 8));
}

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
  speaker.bios_clocks += speaker.divisor;
  const bool chain = speaker.bios_clocks >= kBiosPeriod;
  if (chain) {
    speaker.bios_clocks -= kBiosPeriod;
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

void SpeakerStart(uint16_t rate_hz, FillBlock fill) {
  speaker = Speaker{};
  speaker.fill = fill;
  speaker.divisor = static_cast<uint16_t>(kPitHz / (rate_hz == 0 ? 1 : rate_hz));
  if (speaker.divisor > 255) {
    speaker.divisor = 255;  // the pulse width is loaded as one byte: 4,680 Hz at the least
  }
  fill(speaker.buffer, 2 * kBlock);
  speaker.control_before = InPort(kSpeakerControl);
  DisableInterrupts();
  OutPort(PitPort::kControl, PitCommand::kChannel2OneShotLow);
  OutPort(PitPort::kChannel2, 1);
  OutPort(kSpeakerControl, static_cast<uint8_t>(speaker.control_before | kGateAndSpeaker));
  TakeVector(Vector::kTimer, DosTimerEntry, &dos_timer_previous);
  LoadChannel0(speaker.divisor);
  speaker.running = true;
  EnableInterrupts();
}

void SpeakerStop() {
  if (!speaker.running) {
    return;
  }
  DisableInterrupts();
  LoadChannel0(0);
  GiveBackVector(Vector::kTimer);
  OutPort(kSpeakerControl, speaker.control_before);
  OutPort(PitPort::kControl, PitCommand::kChannel2SquareWave);
  speaker.running = false;
  EnableInterrupts();
}

}  // namespace dosrt
