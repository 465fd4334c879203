/*
 * Returns an upper-cased copy in which only the bytes 'a' to 'z' change.
 */
#include "common/ascii_case.h"

namespace com {

std::string upperAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace com
