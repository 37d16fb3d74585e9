#pragma once

// A virtual PC for tests: a machine on a virtual clock with a fresh current directory of
// its own, scripted key presses, and ways to read the screen and the DAC for golden
// comparisons.

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "vpc/machine/machine.h"
#include "vpc/parts/host_hooks.h"

// A machine on a virtual clock. Unless the config names another current directory, DOS
// names resolve in a fresh temporary directory, removed with everything in it when the
// TestPc goes.
struct TestPc {
  explicit TestPc(MachineConfig config = {});
  ~TestPc();
  TestPc(const TestPc&) = delete;
  TestPc& operator=(const TestPc&) = delete;

  int Run(void (*entry)()) { return machine.Run(entry); }
  // A file in the current directory.
  std::filesystem::path PathOf(const std::string& name) const { return directory / name; }

  VirtualClock clock;
  std::filesystem::path directory;
  Machine machine;
};

// Types keys into the machine's keyboard once the virtual time reaches each key's time,
// looking whenever the console is about to wait or to test for a key, as a host does. It
// installs itself as the machine's hooks for its lifetime.
class ScriptedKeys : public HostHooks {
 public:
  struct Key {
    uint64_t at_ms = 0;
    uint16_t key = 0;  // scan code high, character low
    bool ctrl_break = false;
  };
  static Key Char(uint64_t at_ms, uint8_t character, uint8_t scan_code = 0) {
    return Key{.at_ms = at_ms,
               .key = static_cast<uint16_t>((scan_code << 8) | character),
               .ctrl_break = false};
  }
  static Key CtrlBreak(uint64_t at_ms) { return Key{.at_ms = at_ms, .key = 0, .ctrl_break = true}; }

  ScriptedKeys(Machine& machine, std::vector<Key> keys);
  ~ScriptedKeys() override;
  ScriptedKeys(const ScriptedKeys&) = delete;
  ScriptedKeys& operator=(const ScriptedKeys&) = delete;

  void BeforeWait(uint16_t delay_ms) override;
  void BeforeKeyTest() override;
  void ProgramEnded(int exit_code) override { exit_code_ = exit_code; }

  int Waits() const { return waits_; }
  uint64_t WaitedMs() const { return waited_ms_; }  // sum of the waits asked for
  int KeyTests() const { return key_tests_; }
  int KeysTyped() const { return static_cast<int>(next_); }
  // The exit code the machine reported, -1 before the program has ended.
  int ExitCode() const { return exit_code_; }

 private:
  void Deliver();

  Machine& machine_;
  std::vector<Key> keys_;
  size_t next_ = 0;
  int waits_ = 0;
  uint64_t waited_ms_ = 0;
  int key_tests_ = 0;
  int exit_code_ = -1;
  ScopedHostHooks listening_;
};

// Start-up screen contents from lines of text, each padded with spaces to `columns`, all
// in `attribute`; rows not given stay blank (see MachineConfig::screen).
std::vector<ScreenCell> Cells(std::initializer_list<std::string_view> rows,
                              uint8_t attribute = 0x07,
                              int columns = TextScreen::kColumns);
// A whole screen of one cell.
std::vector<ScreenCell> FilledScreen(ScreenCell cell,
                                     int rows = TextScreen::kRows,
                                     int columns = TextScreen::kColumns);

// One row (1-based) of the screen the adapter shows: its characters, and its attributes
// one byte per cell.
std::string RowText(const Machine& machine, int row);
std::string RowAttributes(const Machine& machine, int row);

// DAC registers 0-255 as they stand.
std::array<DacColour, VgaDac::kRegisters> DacSnapshot(const Machine& machine);
