// RUNNER.EXE: starts a program the way the DOSBox tests need to watch it. Command line:
//
//   RUNNER [+]name program [rN] key-tick [copy-tick ...]
//
// rN puts N into the BIOS's rows byte (0040:0084) for the program's run, as a BIOS that
// keeps another count (or none, 0) would leave it; the byte is put back afterwards.
// Ticks count BIOS clock ticks (18.2 a second) from the start of the program. At key-tick
// it types "x" into the BIOS keyboard buffer (0: before the program starts, "-": never;
// "bN": Ctrl-Break at tick N, as the BIOS gives it: int 1Bh and a zero word in the buffer);
// at each copy-tick it copies the colour text screen. It also copies the screen just
// before the start and just after the end, and writes name.TXT (the exit code, the ticks,
// the keyboard buffer's state, the times of the program's video BIOS calls) and name.BIN
// (the copies, 4,000 bytes each).
//
// Video BIOS calls are timed to the PIT input clock (1,193,182 a second): the BIOS tick
// and the latched count of channel 0, which reads so while the program keeps the timer at
// the BIOS's rate in mode 2. The show makes none while it strobes, so the longest pause
// between two of them is the strobe. DOS calls are timed too: the show's last before the
// strobe starts its music, just before the fade-out.
//
// With "+" before the name each copy also notes the VGA's look as the monitor shows it:
// the attribute controller's mode control and panning registers, the character map select,
// the sequencer's clocking mode, the miscellaneous output register, DAC register
// 0 and the 16 text colours' registers, and a hash of the font block the screen shows (read
// from plane 2). Reading the DAC restarts its colour cycle, so look copies are for moments when
// the program is not writing the palette (the message, before, after).

#include "dos/dos_services.h"
#include "pc/pc.h"

extern "C" {
uint32_t dos_tick_previous = 0;
uint32_t dos_video_previous = 0;
uint32_t dos_dos_previous = 0;
}

namespace {

constexpr uint16_t kScreenBytes = 4000;
constexpr int kMaxTimedCopies = 4;
constexpr int kMaxCopies = kMaxTimedCopies + 2;
constexpr uint16_t kKeyX = 0x2D78;  // scan code 2Dh, "x"
constexpr uint16_t kNever = 0xFFFF;
constexpr uint16_t kBiosTicks = 0x6C;  // the BIOS's tick count's low word

// The vectors a program of ours takes; each must hold its old owner again afterwards.
constexpr uint8_t kWatchedVectors[] = {0x08, 0x0A, 0x0B, 0x0D, 0x0F, 0x1B, 0x23, 0x24};

uint32_t VectorNow(uint8_t vector) {
  return *reinterpret_cast<const uint32_t*>(dosrt::Far(0, static_cast<uint16_t>(vector * 4)));
}

// The highest count of a few latched readings of PIT channel 0, inside the tick handler:
// below the divisor when a player runs the timer at its sample rate.
constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint16_t kPitControl = 0x43;
constexpr uint8_t kLatchChannel0 = 0x00;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kReadRequests = 0x0A;
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kDosVector = 0x21;
constexpr uint8_t kKeyboardVector = 0x09;
constexpr uint8_t kTimerVector = 0x08;

uint16_t TimerCountNow() {
  uint16_t highest = 0;
  for (int i = 0; i < 64; ++i) {
    dosrt::OutPort(kPitControl, kLatchChannel0);
    const uint8_t low = dosrt::InPort(kPitChannel0);
    const uint16_t count = static_cast<uint16_t>(low | (dosrt::InPort(kPitChannel0) << 8));
    highest = count > highest ? count : highest;
  }
  return highest;
}

// The highest count PIT channel 0 shows over two clock ticks: near 65,535 at the BIOS's
// rate, below the divisor when a player left the timer fast.
uint16_t HighestTimerCount() {
  const volatile uint16_t& ticks = *reinterpret_cast<const volatile uint16_t*>(
      dosrt::Far(Segment::kBiosData, dosrt::kTimerTicks));
  const uint16_t from = ticks;
  uint16_t highest = 0;
  for (uint32_t i = 0; i < 200000 && static_cast<uint16_t>(ticks - from) < 3; ++i) {
    const uint16_t count = TimerCountNow();
    highest = count > highest ? count : highest;
  }
  return highest;
}

struct ExecBlock {
  uint16_t environment = 0;  // 0: a copy of ours
  uint16_t tail_offset = 0;
  uint16_t tail_segment = 0;
  uint32_t fcb1 = 0xFFFFFFFF;
  uint32_t fcb2 = 0xFFFFFFFF;
} __attribute__((packed));

struct Runner {
  char name[9] = {};
  char program[80] = {};
  uint16_t key_tick = kNever;
  bool key_is_break = false;
  bool set_rows_byte = false;
  uint8_t rows_byte = 0;
  uint16_t copy_ticks[kMaxTimedCopies] = {};
  int timed_copies = 0;
  volatile uint16_t ticks = 0;
  volatile bool running = false;
  volatile bool key_typed = false;
  volatile int copies_taken = 0;  // timed copies
  uint16_t timer_count_at_first_copy = 0;
  // Vectors 08h and 09h that were not the BIOS's at the first timed copy.
  int system_vectors_moved = 0;
  uint32_t system_vectors[2] = {};
  uint32_t video_calls = 0;
  uint32_t first_video_call = 0;
  uint32_t last_video_call = 0;
  uint32_t longest_pause = 0;
  uint32_t longest_pause_end = 0;
  uint32_t last_dos_call = 0;
  uint32_t dos_call_before_last_video = 0;
  // The last DOS call before the longest pause began.
  uint32_t dos_call_before_pause = 0;
  uint16_t copy_at[kMaxCopies] = {};
};
Runner runner;
uint8_t copies[kMaxCopies][kScreenBytes];

// The look of the screen at a copy.
struct Look {
  uint8_t mode_control = 0;
  uint8_t map_select = 0;
  uint8_t clocking_mode = 0;
  uint8_t miscellaneous = 0;
  uint8_t panning = 0;
  uint32_t font_hash = 0;
  uint32_t dac[17] = {};  // register 0, then text colours 0-15; red << 12 | green << 6 | blue
};
bool copy_looks = false;
Look looks[kMaxCopies];

constexpr uint16_t kSequencer = 0x3C4;
constexpr uint16_t kGraphics = 0x3CE;
constexpr uint16_t kAttribute = 0x3C0;
constexpr uint16_t kAttributeRead = 0x3C1;
constexpr uint16_t kInputStatus = 0x3DA;  // reading it sets the attribute port to index
constexpr uint16_t kDacRead = 0x3C7;
constexpr uint16_t kMiscellaneousRead = 0x3CC;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint8_t kTextColourRegisters[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                              56, 57, 58, 59, 60, 61, 62, 63};

uint8_t ReadIndexed(uint16_t port, uint8_t index) {
  dosrt::OutPort(port, index);
  return dosrt::InPort(static_cast<uint16_t>(port + 1));
}
void WriteIndexed(uint16_t port, uint8_t index, uint8_t value) {
  dosrt::OutPort(port, index);
  dosrt::OutPort(static_cast<uint16_t>(port + 1), value);
}

// FNV-1a over the 16 lines of each of the 256 glyphs of the block map A shows: plane 2 is
// opened for reading at A000 as a font loader opens it, and closed again as it was.
uint32_t ShownFontHash(uint8_t map_select) {
  const uint8_t sequencer_index = dosrt::InPort(kSequencer);
  const uint8_t graphics_index = dosrt::InPort(kGraphics);
  const uint8_t map_mask = ReadIndexed(kSequencer, 2);
  const uint8_t memory_mode = ReadIndexed(kSequencer, 4);
  const uint8_t read_map = ReadIndexed(kGraphics, 4);
  const uint8_t graphics_mode = ReadIndexed(kGraphics, 5);
  const uint8_t miscellaneous = ReadIndexed(kGraphics, 6);
  WriteIndexed(kSequencer, 2, 0x04);
  WriteIndexed(kSequencer, 4, 0x07);
  WriteIndexed(kGraphics, 4, 0x02);
  WriteIndexed(kGraphics, 5, 0x00);
  WriteIndexed(kGraphics, 6, 0x04);
  const int block = (map_select >> 2 & 3) | (map_select >> 3 & 4);
  const uint16_t base = static_cast<uint16_t>((block & 3) * 0x4000 + (block & 4 ? 0x2000 : 0));
  const volatile uint8_t* plane = dosrt::Far(0xA000, base);
  uint32_t hash = 2166136261u;
  for (int glyph = 0; glyph < 256; ++glyph) {
    for (int line = 0; line < 16; ++line) {
      hash = (hash ^ plane[glyph * 32 + line]) * 16777619u;
    }
  }
  WriteIndexed(kSequencer, 2, map_mask);
  WriteIndexed(kSequencer, 4, memory_mode);
  WriteIndexed(kGraphics, 4, read_map);
  WriteIndexed(kGraphics, 5, graphics_mode);
  WriteIndexed(kGraphics, 6, miscellaneous);
  dosrt::OutPort(kSequencer, sequencer_index);
  dosrt::OutPort(kGraphics, graphics_index);
  return hash;
}

uint32_t DacRegister(uint8_t index) {
  dosrt::OutPort(kDacRead, index);
  const uint32_t red = dosrt::InPort(kDacDataPort) & 0x3F;
  const uint32_t green = dosrt::InPort(kDacDataPort) & 0x3F;
  const uint32_t blue = dosrt::InPort(kDacDataPort) & 0x3F;
  return red << 12 | green << 6 | blue;
}

void CopyLook(int slot) {
  Look& look = looks[slot];
  dosrt::InPort(kInputStatus);
  dosrt::OutPort(kAttribute, 0x30);  // mode control, with the palette left to the display
  look.mode_control = dosrt::InPort(kAttributeRead);
  dosrt::InPort(kInputStatus);
  dosrt::OutPort(kAttribute, 0x33);  // horizontal panning
  look.panning = dosrt::InPort(kAttributeRead);
  dosrt::InPort(kInputStatus);
  look.clocking_mode = ReadIndexed(kSequencer, 1);
  look.miscellaneous = dosrt::InPort(kMiscellaneousRead);
  look.map_select = ReadIndexed(kSequencer, 3);
  look.font_hash = ShownFontHash(look.map_select);
  look.dac[0] = DacRegister(0);
  for (int c = 0; c < 16; ++c) {
    look.dac[1 + c] = DacRegister(kTextColourRegisters[c]);
  }
}

// The time in PIT input clocks, in an interrupt handler (interrupts off): a tick whose
// interrupt still waits counts when the latched count is of the new period.
uint32_t ClocksNow() {
  const uint16_t ticks = *reinterpret_cast<const volatile uint16_t*>(
      dosrt::Far(Segment::kBiosData, dosrt::kTimerTicks));
  dosrt::OutPort(kPitControl, kLatchChannel0);
  const uint8_t low = dosrt::InPort(kPitChannel0);
  const uint16_t count = static_cast<uint16_t>(low | (dosrt::InPort(kPitChannel0) << 8));
  dosrt::OutPort(kPicCommand, kReadRequests);
  const bool waiting = (dosrt::InPort(kPicCommand) & 1) != 0;
  uint32_t now = (static_cast<uint32_t>(ticks) << 16) + static_cast<uint16_t>(0 - count);
  if (waiting && count >= 0x8000) {
    now += 0x10000;
  }
  // DOSBox's count may run out an instant before it raises the interrupt: such a reading
  // is a period behind the last, and the clock stays where it was.
  static uint32_t last = 0;
  if (last - now < 0x10000) {
    now = last;
  }
  last = now;
  return now;
}

uint16_t& BiosWord(uint16_t offset) {
  return *reinterpret_cast<uint16_t*>(dosrt::Far(Segment::kBiosData, offset));
}

void TypeKey(uint16_t key) {
  const uint16_t tail = BiosWord(dosrt::KeyboardData::kTail);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= BiosWord(dosrt::KeyboardData::kBufferEnd)) {
    next = BiosWord(dosrt::KeyboardData::kBufferStart);
  }
  if (next == BiosWord(dosrt::KeyboardData::kHead)) {
    return;  // full
  }
  BiosWord(tail) = key;
  BiosWord(dosrt::KeyboardData::kTail) = next;
  runner.key_typed = true;
}

void CopyScreen(int slot, uint16_t tick) {
  const uint8_t* screen = dosrt::Far(Segment::kColourText, 0);
  for (uint16_t i = 0; i < kScreenBytes; ++i) {
    copies[slot][i] = screen[i];
  }
  runner.copy_at[slot] = tick;
  if (copy_looks) {
    CopyLook(slot);
  }
}

const char* SkipSpaces(const char* at) {
  while (*at == ' ') {
    ++at;
  }
  return at;
}

uint16_t ParseTick(const char*& at) {
  if (*at == '-') {
    ++at;
    return kNever;
  }
  uint16_t value = 0;
  while (*at >= '0' && *at <= '9') {
    value = static_cast<uint16_t>(value * 10 + (*at++ - '0'));
  }
  return value;
}

void ParseCommandLine() {
  const uint8_t* tail = dosrt::Far(dos_psp_segment, dosrt::Psp::kCommandTail);
  char text[128];
  const int length = tail[0];
  for (int i = 0; i < length; ++i) {
    text[i] = static_cast<char>(tail[i + 1]);
  }
  text[length] = '\0';
  const char* at = SkipSpaces(text);
  if (*at == '+') {
    copy_looks = true;
    ++at;
  }
  int n = 0;
  while (*at != ' ' && *at != '\0' && n + 1 < static_cast<int>(sizeof runner.name)) {
    runner.name[n++] = *at++;
  }
  at = SkipSpaces(at);
  n = 0;
  while (*at != ' ' && *at != '\0' && n + 1 < static_cast<int>(sizeof runner.program)) {
    runner.program[n++] = *at++;
  }
  at = SkipSpaces(at);
  if (*at == 'r') {
    ++at;
    runner.set_rows_byte = true;
    runner.rows_byte = static_cast<uint8_t>(ParseTick(at));
    at = SkipSpaces(at);
  }
  if (*at == 'b') {
    runner.key_is_break = true;
    ++at;
  }
  runner.key_tick = ParseTick(at);
  for (at = SkipSpaces(at); *at != '\0' && runner.timed_copies < kMaxTimedCopies;
       at = SkipSpaces(at)) {
    runner.copy_ticks[runner.timed_copies++] = ParseTick(at);
  }
}

struct Text {
  char bytes[4096];
  uint16_t length = 0;
  void Add(const char* s) {
    while (*s != '\0') {
      bytes[length++] = *s++;
    }
  }
  void AddNumber(uint32_t value) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) {
      bytes[length++] = digits[--n];
    }
  }
  void Line(const char* name, uint32_t value) {
    Add(name);
    Add(" ");
    AddNumber(value);
    Add("\r\n");
  }
};

void WriteFile(const char* name, const void* data, uint16_t bytes) {
  Registers r;
  r.set_ah(dosrt::DosFunction::kCreate);
  r.dx = dosrt::NearOffset(name);
  if (dosrt::CallDos(r) != 0) {
    return;
  }
  const uint16_t handle = r.ax;
  r = Registers{};
  r.set_ah(dosrt::DosFunction::kWrite);
  r.bx = handle;
  r.cx = bytes;
  r.dx = dosrt::NearOffset(data);
  dosrt::CallDos(r);
  r = Registers{};
  r.set_ah(dosrt::DosFunction::kClose);
  r.bx = handle;
  dosrt::CallDos(r);
}

}  // namespace

extern "C" uint8_t DosVideoInterrupt() {
  if (runner.running) {
    const uint32_t now = ClocksNow();
    if (runner.video_calls == 0) {
      runner.first_video_call = now;
    } else if (now - runner.last_video_call > runner.longest_pause) {
      runner.longest_pause = now - runner.last_video_call;
      runner.longest_pause_end = now;
      runner.dos_call_before_pause = runner.dos_call_before_last_video;
    }
    runner.last_video_call = now;
    runner.dos_call_before_last_video = runner.last_dos_call;
    ++runner.video_calls;
  }
  return 1;
}

extern "C" uint8_t DosDosInterrupt() {
  if (runner.running) {
    runner.last_dos_call = ClocksNow();
  }
  return 1;
}

extern "C" uint8_t DosTickInterrupt() {
  if (!runner.running) {
    return 1;
  }
  const uint16_t tick = static_cast<uint16_t>(runner.ticks + 1);
  runner.ticks = tick;
  if (tick == runner.key_tick) {
    if (runner.key_is_break) {
      asm volatile("int $0x1B");
      TypeKey(0);
    } else {
      TypeKey(kKeyX);
    }
  }
  for (int i = 0; i < runner.timed_copies; ++i) {
    if (runner.copy_ticks[i] == tick && runner.copies_taken < kMaxTimedCopies) {
      if (runner.copies_taken == 0) {
        runner.timer_count_at_first_copy = TimerCountNow();
        runner.system_vectors_moved = (VectorNow(kTimerVector) != runner.system_vectors[0]) +
                                      (VectorNow(kKeyboardVector) != runner.system_vectors[1]);
      }
      CopyScreen(1 + runner.copies_taken, tick);
      runner.copies_taken = runner.copies_taken + 1;
    }
  }
  return 1;
}

extern "C" [[noreturn]] void DosMain() {
  dosrt::StartRunTime();
  ParseCommandLine();
  CopyScreen(0, 0);
  // An empty keyboard buffer: keys an earlier run left are not this run's.
  BiosWord(dosrt::KeyboardData::kHead) = BiosWord(dosrt::KeyboardData::kTail);
  const uint16_t cursor = BiosWord(BiosData::kCursorPosition);
  if (runner.key_tick == 0) {
    TypeKey(kKeyX);
  }
  uint32_t vectors_before[sizeof kWatchedVectors];
  for (unsigned i = 0; i < sizeof kWatchedVectors; ++i) {
    vectors_before[i] = VectorNow(kWatchedVectors[i]);
  }
  runner.system_vectors[0] = VectorNow(kTimerVector);
  runner.system_vectors[1] = VectorNow(kKeyboardVector);
  dosrt::TakeVector(dosrt::Vector::kUserTick, DosTickEntry, &dos_tick_previous);
  dosrt::TakeVector(kVideoVector, DosVideoEntry, &dos_video_previous);
  dosrt::TakeVector(kDosVector, DosDosEntry, &dos_dos_previous);
  uint8_t& rows_byte = *dosrt::Far(Segment::kBiosData, BiosData::kRowsMinusOne);
  const uint8_t rows_byte_before = rows_byte;
  if (runner.set_rows_byte) {
    rows_byte = runner.rows_byte;
  }

  static const uint8_t empty_tail[2] = {0, 0x0D};
  ExecBlock block;
  block.tail_offset = dosrt::NearOffset(empty_tail);
  block.tail_segment = dosrt::ProgramSegment();
  Registers r;
  r.ax = static_cast<uint16_t>(dosrt::DosFunction::kExec << 8);
  r.dx = dosrt::NearOffset(runner.program);
  r.bx = dosrt::NearOffset(&block);
  // The BIOS tick the runner's tick 0 is: copy tick T is at the start of BIOS tick
  // start_tick + T, on the clock the video and DOS call times are on.
  const uint16_t start_tick = BiosWord(kBiosTicks);
  runner.running = true;
  const uint16_t exec_error = dosrt::CallDos(r);
  runner.running = false;
  const uint16_t end_tick = runner.ticks;
  dosrt::GiveBackVector(kDosVector);
  dosrt::GiveBackVector(kVideoVector);
  dosrt::GiveBackVector(dosrt::Vector::kUserTick);

  r = Registers{};
  r.set_ah(dosrt::DosFunction::kExitCode);
  dosrt::CallDos(r);
  const uint8_t exit_code = r.al();
  int vectors_moved = 0;
  for (unsigned i = 0; i < sizeof kWatchedVectors; ++i) {
    if (VectorNow(kWatchedVectors[i]) != vectors_before[i]) {
      ++vectors_moved;
    }
  }
  const uint16_t timer_count = HighestTimerCount();
  const int last = 1 + runner.copies_taken;
  CopyScreen(last, end_tick);
  rows_byte = rows_byte_before;

  const uint16_t head = BiosWord(dosrt::KeyboardData::kHead);
  const uint16_t tail = BiosWord(dosrt::KeyboardData::kTail);
  Text result;
  result.Line("exec_error", exec_error);
  result.Line("exit", exit_code);
  result.Line("end_tick", end_tick);
  result.Line("vectors_moved", static_cast<uint32_t>(vectors_moved));
  result.Line("timer_count", timer_count);
  result.Line("timer_count_at_first_copy", runner.timer_count_at_first_copy);
  result.Line("cursor_column", (cursor & 0xFF) + 1u);
  result.Line("cursor_row", (cursor >> 8) + 1u);
  result.Line("key_typed", runner.key_typed ? 1 : 0);
  result.Line("keys_waiting", head == tail ? 0 : 1);
  result.Line("first_key", head == tail ? 0 : BiosWord(head));
  result.Line("system_vectors_moved", static_cast<uint32_t>(runner.system_vectors_moved));
  result.Line("video_calls", runner.video_calls);
  result.Line("first_video_call", runner.first_video_call);
  result.Line("longest_pause", runner.longest_pause);
  result.Line("longest_pause_end", runner.longest_pause_end);
  result.Line("dos_call_before_pause", runner.dos_call_before_pause);
  result.Line("start_tick", start_tick);
  result.Line("copies", static_cast<uint32_t>(last + 1));
  for (int i = 0; i <= last; ++i) {
    result.Line("copy_tick", runner.copy_at[i]);
  }
  if (copy_looks) {
    for (int i = 0; i <= last; ++i) {
      result.Line("mode_control", looks[i].mode_control);
      result.Line("map_select", looks[i].map_select);
      result.Line("clocking_mode", looks[i].clocking_mode);
      result.Line("miscellaneous", looks[i].miscellaneous);
      result.Line("panning", looks[i].panning);
      result.Line("font_hash", looks[i].font_hash);
      for (const uint32_t colour : looks[i].dac) {
        result.Line("dac", colour);
      }
    }
  }
  char file_name[16];
  int n = 0;
  for (; runner.name[n] != '\0'; ++n) {
    file_name[n] = runner.name[n];
  }
  const char* kinds[2] = {".TXT", ".BIN"};
  for (int kind = 0; kind < 2; ++kind) {
    for (int i = 0; i < 5; ++i) {
      file_name[n + i] = kinds[kind][i];
    }
    if (kind == 0) {
      WriteFile(file_name, result.bytes, result.length);
    } else {
      WriteFile(file_name, copies, static_cast<uint16_t>((last + 1) * kScreenBytes));
    }
  }
  dosrt::Exit(0);
}
