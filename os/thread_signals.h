#pragma once

// A thread that stands for a device (the kit's timer interrupt) takes none of the
// process's signals: on POSIX every signal is blocked on the calling thread while the guard
// lives, so a thread started meanwhile begins with all of them blocked. Windows sends a
// process no signals to threads; there the guard does nothing.
class NewThreadsTakeNoSignals {
 public:
  NewThreadsTakeNoSignals();
  ~NewThreadsTakeNoSignals();
  NewThreadsTakeNoSignals(const NewThreadsTakeNoSignals&) = delete;
  NewThreadsTakeNoSignals& operator=(const NewThreadsTakeNoSignals&) = delete;

 private:
  alignas(8) unsigned char previous_[128];  // the thread's mask before
};
