/*
 * Loads a whole file, cuts it at the first Ctrl+Z and splits the rest at LF. readTextLines does
 * the reading and cutting, and splitTextLines does the splitting, which also works on text already
 * in memory.
 */
#include "common/text_file.h"

#include "plat/fs.h"

namespace com {

namespace {

constexpr char kTextEndOfFile = '\x1A';

}  // namespace

std::vector<std::string> splitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool hasLineFeed = end != std::string::npos;
    if (!hasLineFeed) end = text.size();
    std::string line = text.substr(start, end - start);
    // A CR is dropped only before an LF. A last line "a\r" without LF keeps its CR, while "a\r\nb"
    // gives "a" and "b".
    if (hasLineFeed && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

int readTextLines(const std::string& path, std::vector<std::string>& lines) {
  std::string text;
  const int status = plat::readFile(path, text);
  if (status != 0) return status;
  const size_t endOfFile = text.find(kTextEndOfFile);
  if (endOfFile != std::string::npos) text.resize(endOfFile);
  lines = splitTextLines(text);
  return 0;
}

}  // namespace com
