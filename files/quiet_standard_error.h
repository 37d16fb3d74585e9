#pragma once

// Standard error sent nowhere while one of these lives: libraries report their troubles
// there, which is the user's screen (or the caller's line), and the host says in its own
// words what went wrong. It needs one descriptor besides standard error itself (the copy
// that brings it back), so that it holds under a tight limit on open files too.

#include <unistd.h>

#include "os/process.h"

class QuietStandardError {
 public:
  QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
    if (saved_ < 0) {
      return;
    }
    ::close(STDERR_FILENO);
    const int null = host_process::OpenNullForWriting();  // takes the lowest, 2
    if (null != STDERR_FILENO) {
      if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
      } else {
        ::dup2(saved_, STDERR_FILENO);
      }
    }
  }
  ~QuietStandardError() { Restore(); }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

  // Standard error back as it was, before the end of the scope.
  void Restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }

 private:
  int saved_;
};
