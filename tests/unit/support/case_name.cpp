/*
 * Builds a test name from a description by keeping ASCII letters and digits and capitalising the
 * first of each word.
 */
#include "support/case_name.h"

#include <cctype>

namespace qaro_test {

std::string caseName(const std::string& description) {
  std::string name;
  bool wordStart = true;
  for (const char c : description) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up end a word as blanks do, so "x-y" gives "XY".
    if (byte >= 0x80 || !std::isalnum(byte)) {
      wordStart = true;
      continue;
    }
    name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
    wordStart = false;
  }
  return name;
}

}  // namespace qaro_test
