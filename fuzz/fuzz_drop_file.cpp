#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "hosts/door/caller_input.h"
#include "hosts/door/drop_file.h"

// The first byte picks the format; the rest is the file, and also a caller's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  constexpr DropFormat kFormats[] = {DropFormat::kDoor32, DropFormat::kDoorSys,
                                     DropFormat::kDorinfo};
  const DropFormat format = kFormats[data[0] % 3];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    const DropInfo info = ReadDropFile(text, format, "DORINFO7.DEF");
    if (info.connection != Connection::kLocal && info.format == DropFormat::kDoor32 &&
        info.handle < 3) {
      __builtin_trap();  // a standard stream taken for the caller's connection
    }
  } catch (const DropFileError& error) {
    if (std::strchr(error.what(), '\n') != nullptr) {
      __builtin_trap();  // refusals are one line
    }
  }
  CallerInput input;
  if (input.Feed(text) > static_cast<int>(text.size())) {
    __builtin_trap();
  }
  return 0;
}
