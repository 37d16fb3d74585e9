#pragma once

#include <cstdint>
#include <vector>

// Every port write the program makes, in order, with the machine's clock reading at the
// moment of the write. Off unless asked for: a whole show makes some 200,000 writes, megabytes
// that only a test reads.
struct PortWrite {
  uint16_t port = 0;
  uint8_t value = 0;
  uint64_t time_us = 0;

  friend bool operator==(const PortWrite&, const PortWrite&) = default;
};

struct PortTrace {
  std::vector<PortWrite> writes;
  bool enabled = false;

  void Clear() { writes.clear(); }
};
