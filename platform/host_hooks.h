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

// Where the machine's parts find the host's hooks, which the host may change between
// runs. Until it gives some, the hooks do nothing.
class HookSource {
 public:
  HookSource() = default;
  HookSource(const HookSource&) = delete;
  HookSource& operator=(const HookSource&) = delete;

  HostHooks& Hooks() const { return *hooks_; }
  // nullptr: back to hooks that do nothing.
  void Set(HostHooks* hooks) { hooks_ = hooks != nullptr ? hooks : &none_; }

 private:
  mutable HostHooks none_;
  HostHooks* hooks_ = &none_;
};
