#pragma once

// The DOS environment block: "NAME=value" strings in order. DOS keeps names as they were
// set (SET upper-cases them; other programs need not); a lookup upper-cases the name it is
// given and compares exactly, so an entry stored under a lower-case name is not found.

#include <string>
#include <vector>

#include "pc/short_string.h"

class DosEnvironment {
 public:
  void SetBlock(std::vector<std::string> entries) { entries_ = std::move(entries); }
  const std::vector<std::string>& Block() const { return entries_; }
  ShortString Get(const ShortString& name) const;

 private:
  std::vector<std::string> entries_;
};
