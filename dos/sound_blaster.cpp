// The Sound Blaster's DSP plays 8-bit mono samples by auto-init DMA: the DMA controller
// runs round one buffer of two halves for ever, and the DSP raises its IRQ at the end of
// each half, whose samples the handler then mixes anew while the other half plays.
//
// BLASTER ("A220 I7 D1 H5 T6", blanks anywhere between fields) gives the base port in hex,
// the IRQ and the 8-bit DMA channel in decimal; a missing field takes the usual default.
// An IRQ of the system's own is refused, so the card never takes the timer's or the
// keyboard's vector; 2 is the cascade, which a card set to 2 reaches as 9 on an AT. The
// card counts as present only once it has raised its IRQ on the line named: a wrong line
// would leave auto-init DMA looping one buffer for ever.
//
// When the mix of a half is not done by the time the other half has played, the half that
// just played is filled with silence, and so is the next: the program gets a block's time,
// and the music loses those samples instead of the show its time.

#include "dos/dos_services.h"
#include "dos/pc_timer.h"
#include "dos/sound_devices.h"

namespace {

namespace DspPort {  // offsets from the base port
constexpr uint16_t kReset = 0x6;
constexpr uint16_t kRead = 0xA;
constexpr uint16_t kWrite = 0xC;       // bit 7 of a read: busy
constexpr uint16_t kReadStatus = 0xE;  // bit 7: data waiting; reading acknowledges 8-bit IRQs
}  // namespace DspPort
namespace DspCommand {
constexpr uint8_t kTimeConstant = 0x40;
constexpr uint8_t kOutputRate = 0x41;  // DSP 4: the rate in Hz, high byte first
constexpr uint8_t kBlockSize = 0x48;
constexpr uint8_t kAutoInitOutput8 = 0x1C;
constexpr uint8_t kHaltDma8 = 0xD0;
constexpr uint8_t kSpeakerOn = 0xD1;
constexpr uint8_t kSpeakerOff = 0xD3;
constexpr uint8_t kExitAutoInit8 = 0xDA;
constexpr uint8_t kRaiseIrq8 = 0xF2;
constexpr uint8_t kVersion = 0xE1;  // answers the major, then the minor number
}  // namespace DspCommand
// Auto-init DMA came with DSP 2.0: an older card counts as absent. DSP 4 takes any rate.
constexpr uint8_t kFirstAutoInitDsp = 2;
constexpr uint8_t kFirstAnyRateDsp = 4;
constexpr uint8_t kResetAnswer = 0xAA;
constexpr uint32_t kDspClockHz = 1000000;  // the time constant divides this
constexpr uint8_t kSilence = 0x80;

// IRQs of the timer, keyboard, floppy, clock, coprocessor and disk.
constexpr uint16_t kSystemIrqs = 1 << 0 | 1 << 1 | 1 << 6 | 1 << 8 | 1 << 13 | 1 << 14;
constexpr uint8_t kCascadeIrq = 2;
constexpr uint8_t kCascadedTo = 9;
constexpr uint8_t kIrqLines = 16;
// The DSP raises its IRQ within microseconds of being asked.
constexpr uint16_t kIrqAnswerMs = 100;

namespace DmaPort {
constexpr uint16_t kMask = 0x0A;
constexpr uint16_t kMode = 0x0B;
constexpr uint16_t kClearFlipFlop = 0x0C;
constexpr uint16_t kPage[4] = {0x87, 0x83, 0x81, 0x82};
}  // namespace DmaPort
constexpr uint8_t kDmaMaskOn = 0x04;
constexpr uint8_t kDmaAutoInitRead = 0x58;  // single transfer, auto-init, memory to device

namespace PicPort {
constexpr uint16_t kMasterCommand = 0x20;
constexpr uint16_t kMasterMask = 0x21;
constexpr uint16_t kSlaveCommand = 0xA0;
constexpr uint16_t kSlaveMask = 0xA1;
}  // namespace PicPort
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kMasterIrqBase = 0x08;
constexpr uint8_t kSlaveIrqBase = 0x70;

struct Blaster {
  uint16_t base = 0x220;
  uint8_t irq = 7;
  uint8_t dma = 1;
  uint8_t dsp_major = 0;
  bool running = false;
  uint8_t vector = 0;
  uint8_t mask_before = 0;
  dosrt::FillBlock fill = nullptr;
  uint8_t* buffer = nullptr;
  uint16_t block = 0;
  uint8_t half = 0;  // the half that has just finished playing
  volatile bool irq_seen = false;
  volatile bool mixing = false;
  bool behind = false;
};
Blaster blaster;

uint16_t ParseNumber(const uint8_t*& at, uint16_t radix) {
  uint16_t value = 0;
  for (;; ++at) {
    uint8_t c = *at;
    uint16_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (radix == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = static_cast<uint16_t>((c | 0x20) - 'a' + 10);
    } else {
      return value;
    }
    value = static_cast<uint16_t>(value * radix + digit);
  }
}

void ReadBlasterVariable() {
  blaster = Blaster{};
  const ShortString value = dos::GetEnv(ShortString("BLASTER"));
  uint8_t text[ShortString::kMaxLength + 1];
  for (int i = 0; i < value.Length(); ++i) {
    text[i] = value[i];
  }
  text[value.Length()] = 0;
  for (const uint8_t* at = text;;) {
    while (*at == ' ' || *at == '\t') {
      ++at;
    }
    if (*at == 0) {
      break;
    }
    const uint8_t field = static_cast<uint8_t>(*at++ & ~0x20);
    if (field == 'A') {
      blaster.base = ParseNumber(at, 16);
    } else if (field == 'I') {
      blaster.irq = static_cast<uint8_t>(ParseNumber(at, 10));
    } else if (field == 'D') {
      blaster.dma = static_cast<uint8_t>(ParseNumber(at, 10));
    }
    while (*at != 0 && *at != ' ' && *at != '\t') {
      ++at;
    }
  }
  if (blaster.irq == kCascadeIrq) {
    blaster.irq = kCascadedTo;
  }
}

bool DspWrite(uint8_t value) {
  for (uint16_t tries = 0; tries < 0xFFFF; ++tries) {
    if ((dosrt::InPort(blaster.base + DspPort::kWrite) & 0x80) == 0) {
      dosrt::OutPort(blaster.base + DspPort::kWrite, value);
      return true;
    }
  }
  return false;
}

bool DspReset() {
  dosrt::OutPort(blaster.base + DspPort::kReset, 1);
  // At least 3 microseconds: each port read takes about one on the ISA bus.
  for (int i = 0; i < 8; ++i) {
    dosrt::InPort(blaster.base + DspPort::kReset);
  }
  dosrt::OutPort(blaster.base + DspPort::kReset, 0);
  for (uint16_t tries = 0; tries < 1000; ++tries) {
    if ((dosrt::InPort(blaster.base + DspPort::kReadStatus) & 0x80) != 0 &&
        dosrt::InPort(blaster.base + DspPort::kRead) == kResetAnswer) {
      return true;
    }
  }
  return false;
}

// The next byte the DSP sends; 0 when none comes.
uint8_t DspRead() {
  for (uint16_t tries = 0; tries < 0xFFFF; ++tries) {
    if ((dosrt::InPort(blaster.base + DspPort::kReadStatus) & 0x80) != 0) {
      return dosrt::InPort(blaster.base + DspPort::kRead);
    }
  }
  return 0;
}

uint16_t MaskPort() {
  return blaster.irq < 8 ? PicPort::kMasterMask : PicPort::kSlaveMask;
}
uint8_t MaskBit() {
  return static_cast<uint8_t>(1 << (blaster.irq & 7));
}

void TakeIrq() {
  blaster.vector = static_cast<uint8_t>(blaster.irq < 8 ? kMasterIrqBase + blaster.irq
                                                        : kSlaveIrqBase + (blaster.irq - 8));
  dosrt::DisableInterrupts();
  dosrt::TakeVector(blaster.vector, DosSoundEntry, &dos_sound_previous);
  blaster.mask_before = dosrt::InPort(MaskPort());
  dosrt::OutPort(MaskPort(), static_cast<uint8_t>(blaster.mask_before & ~MaskBit()));
  dosrt::EnableInterrupts();
}

void GiveBackIrq() {
  dosrt::DisableInterrupts();
  dosrt::OutPort(MaskPort(), static_cast<uint8_t>((dosrt::InPort(MaskPort()) & ~MaskBit()) |
                                                  (blaster.mask_before & MaskBit())));
  dosrt::GiveBackVector(blaster.vector);
  dosrt::EnableInterrupts();
}

// Asks the DSP for an interrupt and waits a little for it on the line BLASTER names.
bool IrqAnswers() {
  blaster.irq_seen = false;
  TakeIrq();
  if (DspWrite(DspCommand::kRaiseIrq8)) {
    dosrt::WaitMilliseconds(kIrqAnswerMs, blaster.irq_seen);
  }
  GiveBackIrq();
  // Acknowledged, should the card have raised a line nobody listens to.
  dosrt::InPort(blaster.base + DspPort::kReadStatus);
  return blaster.irq_seen;
}

uint16_t DspDivider(uint16_t rate_hz) {
  const uint32_t divider = (kDspClockHz + rate_hz / 2) / (rate_hz == 0 ? 1 : rate_hz);
  return static_cast<uint16_t>(divider > 256 ? 256 : divider);
}

void Silence(uint8_t* half) {
  __builtin_memset(half, kSilence, blaster.block);
}

}  // namespace

extern "C" uint8_t DosSoundInterrupt() {
  dosrt::InPort(blaster.base + DspPort::kReadStatus);
  if (blaster.irq >= 8) {
    dosrt::OutPort(PicPort::kSlaveCommand, kEndOfInterrupt);
  }
  dosrt::OutPort(PicPort::kMasterCommand, kEndOfInterrupt);
  if (!blaster.running) {
    blaster.irq_seen = true;
    return 0;
  }
  uint8_t* just_played = blaster.buffer + blaster.half * blaster.block;
  blaster.half ^= 1;
  if (blaster.mixing || blaster.behind) {
    blaster.behind = blaster.mixing;
    Silence(just_played);
    return 0;
  }
  blaster.mixing = true;
  dosrt::EnableInterrupts();
  blaster.fill(just_played, blaster.block);
  dosrt::DisableInterrupts();
  blaster.mixing = false;
  return 0;
}

namespace dosrt {

bool SoundBlasterDetect() {
  ReadBlasterVariable();
  if (blaster.dma > 3 || blaster.irq >= kIrqLines || (kSystemIrqs >> blaster.irq & 1) != 0 ||
      !DspReset() || !DspWrite(DspCommand::kVersion)) {
    return false;
  }
  blaster.dsp_major = DspRead();
  DspRead();
  return blaster.dsp_major >= kFirstAutoInitDsp && IrqAnswers();
}

void SoundBlasterStart(uint16_t rate_hz, FillBlock fill, uint8_t* buffer, uint16_t block) {
  blaster.fill = fill;
  blaster.buffer = buffer;
  blaster.block = block;
  blaster.half = 0;
  blaster.mixing = false;
  blaster.behind = false;
  fill(buffer, static_cast<uint16_t>(2 * block));
  DspReset();
  blaster.running = true;
  TakeIrq();

  const uint32_t address = LinearOf(buffer);
  const uint16_t count = static_cast<uint16_t>(2 * block - 1);
  const uint8_t channel = blaster.dma;
  OutPort(DmaPort::kMask, static_cast<uint8_t>(kDmaMaskOn | channel));
  OutPort(DmaPort::kClearFlipFlop, 0);
  OutPort(DmaPort::kMode, static_cast<uint8_t>(kDmaAutoInitRead | channel));
  OutPort(static_cast<uint16_t>(channel * 2), static_cast<uint8_t>(address));
  OutPort(static_cast<uint16_t>(channel * 2), static_cast<uint8_t>(address >> 8));
  OutPort(DmaPort::kPage[channel], static_cast<uint8_t>(address >> 16));
  OutPort(static_cast<uint16_t>(channel * 2 + 1), static_cast<uint8_t>(count));
  OutPort(static_cast<uint16_t>(channel * 2 + 1), static_cast<uint8_t>(count >> 8));
  OutPort(DmaPort::kMask, channel);

  DspWrite(DspCommand::kSpeakerOn);
  // The rate itself where the DSP takes it, else the time constant nearest to it (10,989 Hz
  // for 11,000, a song 0.1 % slow), never the one below it (11,111 Hz, 1 % fast).
  if (blaster.dsp_major >= kFirstAnyRateDsp) {
    DspWrite(DspCommand::kOutputRate);
    DspWrite(static_cast<uint8_t>(rate_hz >> 8));
    DspWrite(static_cast<uint8_t>(rate_hz));
  } else {
    DspWrite(DspCommand::kTimeConstant);
    DspWrite(static_cast<uint8_t>(256 - DspDivider(rate_hz)));
  }
  DspWrite(DspCommand::kBlockSize);
  DspWrite(static_cast<uint8_t>(block - 1));
  DspWrite(static_cast<uint8_t>((block - 1) >> 8));
  DspWrite(DspCommand::kAutoInitOutput8);
}

void SoundBlasterStop() {
  if (!blaster.running) {
    return;
  }
  DspWrite(DspCommand::kHaltDma8);
  DspWrite(DspCommand::kExitAutoInit8);
  DspWrite(DspCommand::kSpeakerOff);
  OutPort(DmaPort::kMask, static_cast<uint8_t>(kDmaMaskOn | blaster.dma));
  GiveBackIrq();
  DspReset();
  blaster.running = false;
}

}  // namespace dosrt
