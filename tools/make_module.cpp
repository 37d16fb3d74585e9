// make_module OUTPUT: composes the show's tune and writes it as a module file, failing
// when the module does not come out in the layout and length the program carries.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/module_writer.h"
#include "tools/music/song.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_module OUTPUT\n";
    return 2;
  }
  module_writer::Module module;
  std::string error;
  if (!music::ComposeSong(module, error)) {
    std::cerr << "make_module: " << error << "\n";
    return 1;
  }
  std::vector<uint8_t> bytes;
  if (!module_writer::Write(module, bytes, error)) {
    std::cerr << "make_module: " << error << "\n";
    return 1;
  }
  if (static_cast<int64_t>(bytes.size()) != show_module::kModuleBytes) {
    std::cerr << "make_module: the module is " << bytes.size() << " bytes, the program expects "
              << show_module::kModuleBytes << "\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "make_module: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
