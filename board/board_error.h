#pragma once

// A refusal of a board's input: one line that names the file and the reason, for the sysop.

#include <stdexcept>
#include <string>

class BoardError : public std::runtime_error {
 public:
  explicit BoardError(const std::string& line) : std::runtime_error(line) {}
};
