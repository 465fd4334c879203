/*
 * Joins usage lines with CR LF after each one, then writes them as bytes and flushes at once.
 */
#include "common/usage_output.h"

namespace com {

std::string usageBytes(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void printUsageBytes(std::ostream& out, const std::string& text) {
  out << text;
  out.flush();
}

}  // namespace com
