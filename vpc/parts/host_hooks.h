#pragma once

#include <cstdint>

// What a host hears from the machine while the program runs. The default does nothing,
// which is what tests on the virtual clock want.
class HostHooks {
 public:
  virtual ~HostHooks() = default;
  // Before a console wait sleeps: a host presents a frame here.
  virtual void BeforeWait(uint16_t /*delay_ms*/) {}
  // Before the console's key test looks at the buffer: a host moves typed keys into the
  // keyboard buffer and presents a frame here.
  virtual void BeforeKeyTest() {}
  // Before every character and line end the console writes, while the screen is still as
  // the program left it: a host can tell here that the user's screen is back.
  virtual void BeforeConsoleOutput() {}
  // Every character the console writes, after it is in video memory, and every line end.
  virtual void AfterConsoleChar(uint8_t /*character*/, uint8_t /*attribute*/) {}
  virtual void AfterConsoleLineEnd() {}
  // Every port write, after the device behind the port has taken it.
  virtual void AfterPortWrite(uint16_t /*port*/, uint8_t /*value*/) {}
  // The program has ended with this exit code.
  virtual void ProgramEnded(int /*exit_code*/) {}
};

// Where a part of the machine finds the hooks of the host now presenting it: none until a
// ScopedHostHooks puts some in, and none again when it goes.
class HostHooksSlot {
 public:
  HostHooksSlot() = default;
  HostHooksSlot(const HostHooksSlot&) = delete;
  HostHooksSlot& operator=(const HostHooksSlot&) = delete;

  HostHooks& Get() { return *current_; }

 private:
  friend class ScopedHostHooks;
  HostHooks none_;
  HostHooks* current_ = &none_;
};

// Hooks in force for the guard's lifetime; the hooks before it come back when it goes, so
// a host that is destroyed can never be called.
class [[nodiscard]] ScopedHostHooks {
 public:
  ScopedHostHooks(HostHooksSlot& slot, HostHooks& hooks) : slot_(slot), previous_(slot.current_) {
    slot_.current_ = &hooks;
  }
  ~ScopedHostHooks() { slot_.current_ = previous_; }
  ScopedHostHooks(const ScopedHostHooks&) = delete;
  ScopedHostHooks& operator=(const ScopedHostHooks&) = delete;

 private:
  HostHooksSlot& slot_;
  HostHooks* previous_;
};
