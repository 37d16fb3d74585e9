/*
 * Keeps the calling thread's signal mask as raw bytes, so the guard must end on the thread that
 * made it.
 */
#include "os/thread_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>

// A larger sigset_t would overrun previous_ in the constructor's memcpy.
static_assert(sizeof(sigset_t) <= 128);

NewThreadsTakeNoSignals::NewThreadsTakeNoSignals() {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::memcpy(previous_, &previous, sizeof previous);
}

NewThreadsTakeNoSignals::~NewThreadsTakeNoSignals() {
  sigset_t previous;
  std::memcpy(&previous, previous_, sizeof previous);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
