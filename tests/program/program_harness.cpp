/*
 * Runs a piece of the show on a simulated PC and turns what the machine did into values a test can
 * compare. RunPiece resets the modules' state and runs the body; while it runs, ShowRecorder takes
 * a snapshot at every wait, and afterwards DecodePasses groups the port trace into palette passes.
 * The expected side is computed here too, by formula: FadeOutPass, FadeInFromBlackPass and
 * ScrollerFrames derive each pass or frame directly. The rest makes program files in a temporary
 * directory and reads rows out of raw screen bytes.
 */
#include "tests/program/program_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "palette/palette_effects.h"
#include "pc/ports.h"
#include "pc/video_bios.h"
#include "screen/screen_keeper.h"
#include "show/embedded_module.h"
#include "show/show_sequence.h"

namespace program_test {
namespace {

// The function given to Machine::Run captures nothing, so the body reaches it through this
// pointer. It is valid only during RunPiece, and there is one per thread, so RunPiece must not be
// called from inside a body.
thread_local std::function<void()>* t_body = nullptr;

}  // namespace

// The resets run inside Run, just before the body, so nothing a previous test left in the modules
// reaches this one. Returns the exit code of the run.
int RunPiece(Machine& machine, std::function<void()> body) {
  t_body = &body;
  const int exit_code = machine.Run([] {
    ResetPaletteEffects();
    ResetScreenKeeper();
    ResetScreenImages();
    ResetEmbeddedModule();
    ResetShowSequence();
    (*t_body)();
  });
  t_body = nullptr;
  return exit_code;
}

// An index write opens a load and sets pending to 3; each data byte then fills slot 3 - pending,
// so the bytes land in slots 0, 1 and 2. Errors are recorded without stopping, and a load cut
// short keeps zeros in its unfilled slots.
std::vector<RegisterLoad> DecodeLoads(const std::vector<PortWrite>& writes) {
  std::vector<RegisterLoad> loads;
  int pending = 0;  // data bytes still due for the last index
  for (const PortWrite& write : writes) {
    if (write.port == Port::kDacWriteIndex) {
      EXPECT_EQ(pending, 0) << "index " << int(write.value)
                            << " written before the last load's three bytes";
      loads.push_back(RegisterLoad{.index = write.value, .bytes = {}, .time_us = write.time_us});
      pending = 3;
    } else if (write.port == Port::kDacData) {
      // Skipping the byte is necessary: loads may still be empty here, and otherwise the byte
      // would be written past the end of a finished load.
      if (pending == 0) {
        ADD_FAILURE() << "DAC data byte with no index written before it";
        continue;
      }
      loads.back().bytes[3 - pending] = write.value;
      --pending;
    } else {
      ADD_FAILURE() << "write to port " << write.port << " besides the DAC";
    }
  }
  EXPECT_EQ(pending, 0) << "trace ends in the middle of a register load";
  return loads;
}

std::vector<PalettePass> DecodePasses(const std::vector<PortWrite>& writes) {
  const std::vector<RegisterLoad> loads = DecodeLoads(writes);
  EXPECT_EQ(loads.size() % 64, 0u) << "loads do not make whole passes of 64 registers";
  std::vector<PalettePass> passes;
  // Takes whole groups of 64 only; loads left over at the end have already failed the size check
  // and are dropped.
  for (size_t first = 0; first + 64 <= loads.size(); first += 64) {
    PalettePass pass;
    pass.time_us = loads[first].time_us;
    for (int r = 1; r <= 64; ++r) {
      const RegisterLoad& load = loads[first + r - 1];
      EXPECT_EQ(load.index, r) << "pass " << passes.size() << " loads registers out of order";
      EXPECT_EQ(load.time_us, pass.time_us) << "pass " << passes.size() << " waits halfway";
      pass.bytes[r - 1] = load.bytes;
    }
    passes.push_back(pass);
  }
  return passes;
}

PalettePass Uniform(uint8_t byte) {
  PalettePass pass;
  for (auto& colour : pass.bytes) {
    colour = {byte, byte, byte};
  }
  return pass;
}

// Reads entries 2-65, as register r takes entry r + 1. Like the other builders of expected passes
// it leaves time_us at 0.
PalettePass FromTable(const PaletteTable& table) {
  PalettePass pass;
  for (int r = 1; r <= 64; ++r) {
    pass.bytes[r - 1] = {table[r + 1].red, table[r + 1].green, table[r + 1].blue};
  }
  return pass;
}

PalettePass FadeOutPass(int steps) {
  PalettePass pass = FromTable(ReferencePalette);
  for (auto& colour : pass.bytes) {
    for (uint8_t& c : colour) {
      // Compares before subtracting, so a component stops at 0 instead of wrapping round to 255:
      // after 21 steps (42, 21, 0) becomes (21, 0, 0).
      c = static_cast<uint8_t>(c > steps ? c - steps : 0);
    }
  }
  return pass;
}

PalettePass FadeInFromBlackPass(int steps) {
  PalettePass pass = FromTable(ReferencePalette);
  for (auto& colour : pass.bytes) {
    for (uint8_t& c : colour) {
      // Each component rises by one per step and stops at its own reference value: (42, 21, 0) is
      // (21, 21, 0) after 21 steps and complete after 42.
      c = static_cast<uint8_t>(c < steps ? c : steps);
    }
  }
  return pass;
}

// Leaves the time out, since expected passes carry none; callers check time_us on its own.
bool SameBytes(const PalettePass& a, const PalettePass& b) {
  return a.bytes == b.bytes;
}

std::string Describe(const PalettePass& pass) {
  std::ostringstream out;
  out << "@" << pass.time_us / 1000 << "ms";
  for (int r : {1, 7, 20, 56, 60, 63, 64}) {
    out << " r" << r << "=(" << int(pass.bytes[r - 1][0]) << "," << int(pass.bytes[r - 1][1]) << ","
        << int(pass.bytes[r - 1][2]) << ")";
  }
  return out.str();
}

ShowRecorder::ShowRecorder(Machine& machine, std::vector<Key> keys)
    : ScriptedKeys(machine, std::move(keys)), machine_(machine) {}

void ShowRecorder::BeforeWait(uint16_t delay_ms) {
  // The base class acts first, so the snapshot shows the machine as it is after that.
  ScriptedKeys::BeforeWait(delay_ms);
  WaitFrame frame;
  frame.time_us = machine_.clock.NowUs();
  frame.delay_ms = delay_ms;
  // Always copies the colour text segment, whereas shown_screen follows the segment the adapter is
  // displaying; the two can differ.
  const uint8_t* colour = machine_.memory.At(Segment::kColourText, 0);
  frame.colour_screen.assign(colour, colour + TextScreen::kImageBytes);
  frame.shown_screen = ShownScreen(machine_);
  for (int r = 1; r <= 64; ++r) {
    frame.dac[r - 1] = machine_.dac.Register(r);
  }
  frame.cursor_column = static_cast<uint8_t>(machine_.bios.CursorColumn0() + 1);
  frame.cursor_row = static_cast<uint8_t>(machine_.bios.CursorRow0() + 1);
  frame.playing = machine_.player.Playing();
  frames_.push_back(std::move(frame));
  if (on_wait) {
    // Passes the stored frame, as the local one has been moved from. The reference lasts only
    // until the next wait, when the vector may grow and move its frames.
    on_wait(frames_.back());
  }
}

std::vector<std::string> ScrollerFrames(const std::string& message, int entry, int running) {
  // The tail makes every row at least 79 wide, even for an empty message, and sets the length of a
  // turn: HELLO becomes 84 characters, while a message of 80 or more turns at its own length.
  const std::string padded = message.size() < 80 ? message + std::string(79, ' ') : message;
  std::vector<std::string> frames;
  for (int k = 1; k <= entry; ++k) {
    // Always 79 characters wide: k = 1 gives 79 blanks, k = 80 no blanks and the first 79
    // characters.
    frames.push_back(std::string(80 - k, ' ') + padded.substr(0, k - 1));
  }
  std::string turned = padded;
  for (int j = 1; j <= running; ++j) {
    // Turns before storing, so the first running frame starts at character 2 and carries on from
    // entry frame 80.
    turned = turned.substr(1) + turned[0];
    frames.push_back(turned.substr(0, 79));
  }
  return frames;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

const std::vector<uint8_t>& ModuleBytes() {
  static const std::vector<uint8_t> bytes = ReadBytes(BBSAD_MODULE_FILE);
  return bytes;
}

namespace {

// A directory for the process's program files, removed when the process ends.
struct ProgramDirectory {
  ProgramDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bbsad-program-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      path = pattern;
    }
  }
  // The error_code overload keeps a file system error at process exit from being thrown out of the
  // destructor.
  ~ProgramDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

// The directory is created on the first call and shared by later ones, so a second call with the
// same name replaces the earlier file.
std::filesystem::path ProgramFile(const std::string& name,
                                  size_t image_bytes,
                                  const std::vector<uint8_t>& module) {
  static ProgramDirectory directory;
  std::vector<uint8_t> bytes(image_bytes);
  for (size_t i = 0; i < image_bytes; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);  // anything but the module's bytes
  }
  bytes.insert(bytes.end(), module.begin(), module.end());
  const std::filesystem::path path = directory.path / name;
  WriteBytes(path, bytes);
  return path;
}

std::filesystem::path StandardProgramFile() {
  static const std::filesystem::path path = ProgramFile("bbsad.exe", 25328, ModuleBytes());
  return path;
}

std::vector<uint8_t> ImageBytes(const CellImage& image) {
  std::vector<uint8_t> bytes(TextScreen::kImageBytes);
  std::memcpy(bytes.data(), image.data(), bytes.size());
  return bytes;
}

std::string ImageRowText(const std::vector<uint8_t>& screen, int row) {
  std::string text;
  for (int column = 0; column < TextScreen::kColumns; ++column) {
    // Each cell is two bytes, the character and then its attribute, so row 22 starts at byte 21 *
    // 80 * 2 = 3360, and attributes sit one byte further on.
    text.push_back(static_cast<char>(screen[((row - 1) * TextScreen::kColumns + column) * 2]));
  }
  return text;
}

std::string ImageRowAttributes(const std::vector<uint8_t>& screen, int row) {
  std::string attributes;
  for (int column = 0; column < TextScreen::kColumns; ++column) {
    attributes.push_back(
        static_cast<char>(screen[((row - 1) * TextScreen::kColumns + column) * 2 + 1]));
  }
  return attributes;
}

std::vector<uint8_t> ShownScreen(const Machine& machine) {
  const uint8_t* shown = machine.memory.At(machine.ActiveTextSegment(), 0);
  // The length follows the BIOS row count, so it changes with the text mode: 25 rows give 4000
  // bytes.
  return std::vector<uint8_t>(shown, shown + machine.bios.Rows() * TextScreen::kColumns * 2);
}

}  // namespace program_test
