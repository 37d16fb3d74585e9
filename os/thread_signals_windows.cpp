/*
 * Zeroes the unused mask bytes and leaves the thread as it was.
 */
#include "os/thread_signals.h"

NewThreadsTakeNoSignals::NewThreadsTakeNoSignals() : previous_{} {}

NewThreadsTakeNoSignals::~NewThreadsTakeNoSignals() = default;
