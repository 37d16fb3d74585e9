#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/door/caller_terminal.h"

// A terminal's answers to the door's questions, cut where the first byte says, on a telnet
// connection or a plain one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const bool telnet = (data[0] & 1) != 0;
  const std::size_t cut = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  TerminalProbe probe(telnet);
  std::string sent = probe.Opening();
  std::string keys;
  const std::size_t first = cut < text.size() ? cut : text.size();
  probe.Feed(text.substr(0, first), sent, keys);
  probe.Feed(text.substr(first), sent, keys);
  probe.Finish(keys);
  const CallerTerminal& t = probe.Result();
  if (keys.size() > text.size() || t.rows < 1 || t.columns < 1 || t.rows > 1000 ||
      t.columns > 1000 || t.name.size() > 40 || sent.size() > 64 ||
      t.Describe().find('\n') != std::string::npos) {
    __builtin_trap();
  }
  return 0;
}
