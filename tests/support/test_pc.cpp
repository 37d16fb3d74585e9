/*
 * Builds and removes the test PC's temporary directory, feeds scripted keys to a machine from its
 * host hooks, and turns screen cells and DAC registers into plain values that tests can compare.
 * Key delivery depends on the machine's clock alone, so a script plays the same way each time.
 */
#include "tests/support/test_pc.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

std::filesystem::path MakeTemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bbsad-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory for a test PC");
  }
  // mkdtemp has replaced the X's inside the string itself, so the pattern is now the path of the
  // new directory.
  return pattern;
}

MachineConfig InDirectory(MachineConfig config, const std::filesystem::path& directory) {
  // A current directory of "." counts as not set; any other path is kept.
  if (config.current_directory == std::filesystem::path(".")) {
    config.current_directory = directory;
  }
  return config;
}

}  // namespace

// Members are initialised in the order they are declared: the machine comes last because it needs
// both the clock and the directory.
TestPc::TestPc(MachineConfig config)
    : directory(MakeTemporaryDirectory()),
      machine(clock, InDirectory(std::move(config), directory)) {
  // Tests look at the port writes; hosts never record them.
  machine.port_trace.enabled = true;
}

TestPc::~TestPc() {
  std::error_code ignored;
  // The error_code overload reports a failed removal there instead of throwing from the
  // destructor.
  std::filesystem::remove_all(directory, ignored);
}

// listening_ is declared last, so the hooks go in only when the keys and counters are ready for a
// call.
ScriptedKeys::ScriptedKeys(Machine& machine, std::vector<Key> keys)
    : machine_(machine), keys_(std::move(keys)), listening_(machine.host_hooks, *this) {}

ScriptedKeys::~ScriptedKeys() = default;

void ScriptedKeys::BeforeWait(uint16_t delay_ms) {
  ++waits_;
  waited_ms_ += delay_ms;
  Deliver();
}

void ScriptedKeys::BeforeKeyTest() {
  ++key_tests_;
  Deliver();
}

void ScriptedKeys::Deliver() {
  const uint64_t now_ms = machine_.clock.NowUs() / 1000;
  // Keys go out strictly in list order, so they should be sorted by time: with keys at 50 and then
  // 10 ms, the second also waits until 50. Time is cut to whole milliseconds, so at 1999 us a key
  // due at 2 ms is not typed yet.
  while (next_ < keys_.size() && keys_[next_].at_ms <= now_ms) {
    const Key& key = keys_[next_++];
    if (key.ctrl_break) {
      machine_.keyboard.TypeCtrlBreak();
    } else {
      machine_.keyboard.Type(key.key);
    }
  }
}

std::vector<ScreenCell> Cells(std::initializer_list<std::string_view> rows,
                              uint8_t attribute,
                              int columns) {
  std::vector<ScreenCell> cells;
  for (std::string_view row : rows) {
    for (int column = 0; column < columns; ++column) {
      // Text beyond `columns` is cut off, so each row gives exactly `columns` cells.
      const char c = column < static_cast<int>(row.size()) ? row[column] : ' ';
      cells.push_back(ScreenCell{.character = static_cast<uint8_t>(c), .attribute = attribute});
    }
  }
  return cells;
}

std::vector<ScreenCell> FilledScreen(ScreenCell cell, int rows, int columns) {
  return std::vector<ScreenCell>(static_cast<size_t>(rows * columns), cell);
}

// Screen columns count from 1 but the string from 0, so column 5 is at index 4.
std::string RowText(const Machine& machine, int row) {
  std::string text;
  for (int column = 1; column <= machine.bios.Columns(); ++column) {
    text.push_back(static_cast<char>(machine.CellAt(column, row).character));
  }
  return text;
}

std::string RowAttributes(const Machine& machine, int row) {
  std::string attributes;
  for (int column = 1; column <= machine.bios.Columns(); ++column) {
    attributes.push_back(static_cast<char>(machine.CellAt(column, row).attribute));
  }
  return attributes;
}

std::array<DacColour, VgaDac::kRegisters> DacSnapshot(const Machine& machine) {
  std::array<DacColour, VgaDac::kRegisters> registers{};
  for (int i = 0; i < VgaDac::kRegisters; ++i) {
    registers[i] = machine.dac.Register(i);
  }
  return registers;
}
