// DOS looks a variable up by comparing the (upper-cased) name with each "NAME=" prefix of
// the block exactly; the value is the rest of the string.

#include "vpc/parts/dos_environment.h"

ShortString DosEnvironment::Get(const ShortString& name) const {
  std::string wanted;
  for (int i = 0; i < name.Length(); ++i) {
    uint8_t c = name[i];
    // DOS upper-cases only the Latin letters here.
    wanted.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  }
  wanted.push_back('=');
  for (const std::string& entry : entries_) {
    if (entry.compare(0, wanted.size(), wanted) == 0) {
      return ShortString(reinterpret_cast<const uint8_t*>(entry.data()) + wanted.size(),
                         entry.size() - wanted.size());
    }
  }
  return ShortString();
}
