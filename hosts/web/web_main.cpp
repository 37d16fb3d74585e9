// The show's WebAssembly module: the program on the page's machine, and the calls the
// page makes. The program's waits block, as they do on every machine; the module is built
// with binaryen's asyncify, so that a wait past the page's present puts the program's
// stack away and returns to the page, which resumes it on a later frame. The program's
// own code stays as it is, blocking waits and all, instead of being turned inside out into
// steps for the page's clock.

#include <cstring>

#include "hosts/vga/dos_session.h"
#include "hosts/vga/vga_glyphs.h"
#include "hosts/vga/vga_picture.h"
#include "show/board_block.h"
#include "show/program.h"
#include "vpc/framelog/frame_picture.h"
#include "vpc/page/page_machine.h"

#define BBSAD_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// PSF1's header: two magic bytes, a mode byte and the glyph height.
constexpr uint8_t kPsfMagic0 = 0x36;
constexpr uint8_t kPsfMagic1 = 0x04;
constexpr uint32_t kPsfHeaderBytes = 4;
constexpr int kFontHeight = 16;
constexpr uint32_t kMaxProgramBytes = 4 * 1024 * 1024;

// Where asyncify keeps the program's stack while the page has control: its first two words
// are the start and end of the space after them.
struct AsyncifyData {
  uint32_t start = 0;
  uint32_t end = 0;
  alignas(16) uint8_t stack[16384] = {};
};

// What the page's host hears from the machine: the key the page typed goes into the buffer
// at the show's next wait or key test, as a keyboard interrupt would between two of them;
// at the end DOS's prompt comes back, as in the window host.
class PageHooks final : public HostHooks {
 public:
  explicit PageHooks(PageMachine& machine) : machine_(machine) {}
  void BeforeWait(uint16_t) override { TypeDue(); }
  void BeforeKeyTest() override {
    TypeDue();
    if (key_typed_us_ != 0 && key_found_us_ == 0) {
      key_found_us_ = machine_.clock.NowUs();
    }
  }
  void ProgramEnded(int) override { dos_prompt::WritePromptAfterProgram(machine_.bios); }
  // A key now, or (for a page on a virtual clock) at the first look at or after `at_us`.
  void TypeKey(uint16_t key) {
    pending_key_ = key;
    key_at_us_ = 0;
  }
  void TypeKeyAt(uint16_t key, uint64_t at_us) {
    pending_key_ = key;
    key_at_us_ = at_us;
  }
  uint64_t KeyTypedUs() const { return key_typed_us_; }
  // The key test that found it.
  uint64_t KeyFoundUs() const { return key_found_us_; }

 private:
  void TypeDue() {
    if (pending_key_ != 0 && machine_.clock.NowUs() >= key_at_us_) {
      machine_.keyboard.Type(pending_key_);
      key_typed_us_ = machine_.clock.NowUs();
      pending_key_ = 0;
    }
  }
  PageMachine& machine_;
  uint16_t pending_key_ = 0;
  uint64_t key_at_us_ = 0;
  uint64_t key_typed_us_ = 0;
  uint64_t key_found_us_ = 0;
};

// The window host's DOS session, with a Sound Blaster: any value of BLASTER chooses it.
MachineConfig StartConfig() {
  MachineConfig config;
  const std::vector<std::string>& lines = dos_prompt::Lines();
  for (const std::string& line : lines) {
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      const char c =
          column < static_cast<int>(line.size()) ? line[static_cast<size_t>(column)] : ' ';
      config.screen.push_back(ScreenCell{.character = static_cast<uint8_t>(c), .attribute = 0x07});
    }
  }
  config.cursor_column = 1;
  config.cursor_row = static_cast<uint8_t>(lines.size() + 1);
  config.environment = {"BLASTER=A220 I7 D1 T3"};
  return config;
}

struct Page {
  PageMachine machine{StartConfig()};
  PageHooks hooks{machine};
  ScopedHostHooks presenting{machine.host_hooks, hooks};
  VgaFonts fonts;
  VgaImage image;
  std::vector<uint8_t> rgba = std::vector<uint8_t>(VgaImage::kWidth * VgaImage::kHeight * 4);
  std::vector<uint8_t> input;
  AsyncifyData asyncify;
  DisplayFrame frame;
  DisplayFrame drawn_frame;
  uint64_t drawn_phase = 0;
  bool drawn = false;
  FramePictureBuffer frame_picture;  // for the page's frame log
};
Page* page = nullptr;

Page& ThePage() {
  if (page == nullptr) {
    page = new Page;
  }
  return *page;
}

}  // namespace

// Where a part of the machine would throw (no memory for the PC), the module stops on the
// spot: the page has no unwinding, and nothing on it could go on.
extern "C" void* __cxa_allocate_exception(size_t) {
  __builtin_trap();
}
extern "C" void __cxa_throw(void*, void*, void (*)(void*)) {
  __builtin_trap();
}

PageMachine& ThePageMachine() {
  return ThePage().machine;
}

// A buffer of `bytes` for the page to fill before the call that takes it.
BBSAD_EXPORT(bbsad_input) uint8_t* Input(uint32_t bytes) {
  ThePage().input.assign(bytes, 0);
  return ThePage().input.data();
}

// The input as the program's file, whose last bytes are the module; false when too large.
BBSAD_EXPORT(bbsad_take_program) bool TakeProgram() {
  Page& p = ThePage();
  if (p.input.size() > kMaxProgramBytes) {
    return false;
  }
  p.machine.files.SetProgramBytes(std::move(p.input));
  p.input.clear();
  return true;
}

// The input as a PSF1 font of 8x16 glyphs (decompressed); false when it is not one.
BBSAD_EXPORT(bbsad_take_font) bool TakeFont() {
  Page& p = ThePage();
  const std::vector<uint8_t>& bytes = p.input;
  if (bytes.size() < kPsfHeaderBytes + 256 * kFontHeight || bytes[0] != kPsfMagic0 ||
      bytes[1] != kPsfMagic1 || bytes[3] != kFontHeight) {
    return false;
  }
  p.fonts.font_8x16.height = kFontHeight;
  for (int glyph = 0; glyph < VgaFont::kGlyphs; ++glyph) {
    for (int line = 0; line < kFontHeight; ++line) {
      p.fonts.font_8x16.glyphs[glyph][line] =
          bytes[kPsfHeaderBytes + static_cast<uint32_t>(glyph * kFontHeight + line)];
    }
  }
  return true;
}

// Where the board's block lies, for the page to put its board's bytes in before the start.
BBSAD_EXPORT(bbsad_board) uint8_t* Board() {
  return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(&kBoard));
}
BBSAD_EXPORT(bbsad_board_bytes) uint32_t BoardBytes() {
  return sizeof kBoard;
}

BBSAD_EXPORT(bbsad_asyncify_data) AsyncifyData* AsyncifyBuffer() {
  AsyncifyData& data = ThePage().asyncify;
  data.start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.stack));
  data.end = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.stack + sizeof data.stack));
  return &data;
}

// Starts the show and runs it until everything up to refresh `refresh` (70 Hz, from the
// start) has happened. The page calls it once to start; to resume it sets the refresh with
// bbsad_set_refresh and calls it again under asyncify's rewind, which brings the stack back
// into the wait that handed control over.
BBSAD_EXPORT(bbsad_run) void RunShow(uint32_t refresh) {
  Page& p = ThePage();
  p.machine.page_clock.SetPresentRefresh(refresh);
  p.machine.Run(&ProgramMain);
}

// The page asks where the show is before resuming it: the refresh it wants to show.
BBSAD_EXPORT(bbsad_set_refresh) void SetRefresh(uint32_t refresh) {
  ThePage().machine.page_clock.SetPresentRefresh(refresh);
}

BBSAD_EXPORT(bbsad_key) void Key(uint32_t key) {
  ThePage().hooks.TypeKey(static_cast<uint16_t>(key));
}
BBSAD_EXPORT(bbsad_key_at) void KeyAt(uint32_t key, double at_us) {
  ThePage().hooks.TypeKeyAt(static_cast<uint16_t>(key), static_cast<uint64_t>(at_us));
}

// The picture of refresh `refresh` as the display stands, RGBA for the canvas; nullptr when
// it is the picture drawn last (the picture only changes with the frame or a blink phase).
BBSAD_EXPORT(bbsad_picture) uint8_t* Picture(uint32_t refresh) {
  Page& p = ThePage();
  p.machine.display.Capture(p.frame);
  const uint64_t phase = refresh / vga_timing::kCursorFrames;
  if (p.drawn && p.frame == p.drawn_frame && phase == p.drawn_phase) {
    return nullptr;
  }
  p.drawn = true;
  p.drawn_frame = p.frame;
  p.drawn_phase = phase;
  DrawVgaPicture(p.frame, p.fonts, refresh, p.image);
  // The canvas is 720 dots wide, as the monitor's picture.
  const std::vector<uint8_t> rgb = AtMonitorWidth(p.image);
  uint8_t* out = p.rgba.data();
  for (int i = 0; i < VgaImage::kWidth * VgaImage::kHeight; ++i) {
    out[4 * i] = rgb[static_cast<size_t>(3 * i)];
    out[4 * i + 1] = rgb[static_cast<size_t>(3 * i + 1)];
    out[4 * i + 2] = rgb[static_cast<size_t>(3 * i + 2)];
    out[4 * i + 3] = 255;
  }
  return out;
}

// The display as the frame log writes it (docs/frame-log.md): the picture's fields, NUL
// ended, and the cursor's place as column * 256 + row.
BBSAD_EXPORT(bbsad_frame_picture) const char* FramePictureNow() {
  Page& p = ThePage();
  p.machine.display.Capture(p.frame);
  return p.frame_picture.Write(p.frame);
}
BBSAD_EXPORT(bbsad_frame_cursor) uint32_t FrameCursor() {
  const DisplayCursor& cursor = ThePage().frame.cursor;
  return static_cast<uint32_t>(cursor.column * 256 + cursor.row);
}
BBSAD_EXPORT(bbsad_key_found_us) double KeyFoundUs() {
  return static_cast<double>(ThePage().hooks.KeyFoundUs());
}

BBSAD_EXPORT(bbsad_now_us) double NowUs() {
  return static_cast<double>(ThePage().machine.clock.NowUs());
}
BBSAD_EXPORT(bbsad_ended) bool Ended() {
  return ThePage().machine.Ended();
}
BBSAD_EXPORT(bbsad_exit_code) int ExitCode() {
  return ThePage().machine.ExitCode();
}
BBSAD_EXPORT(bbsad_end_us) double EndUs() {
  return static_cast<double>(ThePage().machine.EndUs());
}
BBSAD_EXPORT(bbsad_key_us) double KeyUs() {
  return static_cast<double>(ThePage().hooks.KeyTypedUs());
}

// The music: samples mixed on to `until_us` of show time, from stream index
// bbsad_music_first(); the stop's count once the show has stopped the music (-1 before).
BBSAD_EXPORT(bbsad_music_mix) uint32_t MusicMix(double until_us) {
  return ThePage().machine.player.MixUntil(static_cast<uint64_t>(until_us));
}
BBSAD_EXPORT(bbsad_music_samples) const uint8_t* MusicSamples() {
  return ThePage().machine.player.Samples();
}
BBSAD_EXPORT(bbsad_music_first) double MusicFirst() {
  return static_cast<double>(ThePage().machine.player.FirstIndex());
}
BBSAD_EXPORT(bbsad_music_start_us) double MusicStartUs() {
  const PageSoundBlaster& player = ThePage().machine.player;
  return player.Started() ? static_cast<double>(player.StartUs()) : -1;
}
BBSAD_EXPORT(bbsad_music_rate) uint32_t MusicRate() {
  return ThePage().machine.player.RateHz();
}
BBSAD_EXPORT(bbsad_music_stop_count) double MusicStopCount() {
  const PageSoundBlaster& player = ThePage().machine.player;
  return player.Started() && !player.Playing() ? static_cast<double>(player.StopCount()) : -1;
}
