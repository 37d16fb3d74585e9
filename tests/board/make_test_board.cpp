// make_test_board DIR: writes the test board "Tideline" into DIR: art unlike Moonshell's,
// texts at the edges of their lengths (a message of 255 characters stored as halves of 0
// and 255, a closing line of 181, the length whose shift once left a text plain) and a
// short module of its own.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/vpc/kit/module_builder.h"

namespace {

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Filler(const std::string& start, std::size_t length) {
  std::string text = start;
  for (int n = 1; text.size() < length; ++n) {
    text += " swell" + std::to_string(n);
  }
  return text.substr(0, length);
}

std::string Art() {
  const std::string esc = "\x1B[";
  std::string art = esc + "0;44m" + esc + "2J";
  art += esc + "1;37m" + std::string(80, '\xDF');       // row 1, then the wrap
  art += esc + "3;30H" + esc + "1;36mT I D E L I N E";  // row 3 from column 30
  art += esc + "5;20H" + esc + "0;33;44m\xB0\xB1\xB2\xDB waves \xDB\xB2\xB1\xB0";
  art += esc + "0m" + esc + "9;10H" + esc + "1;32m(555)555-0199  Node 2  33.6k";
  art += esc + "24;1H" + esc + "35mlow tide";
  return art;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_test_board DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  Write(dir / "advert.ans", Art());
  // 254 ASCII characters and one that UTF-8 spells in two bytes.
  const std::string message = Filler("Tideline test board, message:", 254) + "\u00e9";
  const std::string closing = Filler("Tideline closing line:", 181);
  Write(dir / "texts.txt", "message: \"" + message + "\"\nsplit: 0\nclosing: " + closing + "\n");

  module_builder::Module module;
  module.instruments.push_back(module_builder::SquareWave(32, 100));
  module_builder::Pattern& pattern = module.AddPattern();
  for (int row = 0; row < module_builder::kRows; row += 4) {
    pattern[static_cast<std::size_t>(row)][0] = {
        .period = static_cast<uint16_t>(row % 8 == 0 ? module_builder::kPeriodC2
                                                     : module_builder::kPeriodC3),
        .instrument = 1};
  }
  module.order = {0};
  module.WriteTo(dir / "music.mod");
  return 0;
}
