#include "watch_ps/line_patterns.h"

namespace watch_ps {

namespace {

bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::size_t keyPrefixEnd(const std::string& text, std::size_t position, const std::string& key) {
  if (text.compare(position, key.size(), key) != 0) return std::string::npos;
  std::size_t end = position + key.size();
  // "\s*" takes every blank before the colon; giving one back cannot help,
  // as ':' is not one.
  while (end < text.size() && isRegexSpace(text[end])) ++end;
  if (text.compare(end, 2, ": ") != 0) return std::string::npos;
  return end + 2;
}

void splitAtLineKey(const std::string& text, const std::string& key, std::vector<std::string>& pieces) {
  if (text.empty()) return;
  std::size_t pieceStart = 0;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    const std::size_t matchEnd = keyPrefixEnd(text, lineStart, key);
    std::size_t searchFrom = lineStart;
    if (matchEnd != std::string::npos) {
      pieces.push_back(text.substr(pieceStart, lineStart - pieceStart));
      pieceStart = matchEnd;
      searchFrom = matchEnd;
    }
    // The next match is searched after this one, at the next line start.
    const std::size_t lineFeed = text.find('\n', searchFrom);
    if (lineFeed == std::string::npos) break;
    lineStart = lineFeed + 1;
  }
  if (pieceStart < text.size()) pieces.push_back(text.substr(pieceStart));
}

std::string stripKeyPrefix(const std::string& line, const std::string& key) {
  const std::size_t end = keyPrefixEnd(line, 0, key);
  return end == std::string::npos ? line : line.substr(end);
}

std::size_t keyLineValueColumn(const std::string& line) {
  if (line.empty() || isRegexSpace(line[0])) return 0;
  // ".*" stops at the first CR or LF; ".*: " ends at the last ": " before it.
  const std::size_t limit = line.find_first_of("\r\n");
  const std::size_t searchable = limit == std::string::npos ? line.size() : limit;
  if (searchable < 3) return 0;
  const std::size_t colon = line.rfind(": ", searchable - 2);
  if (colon == std::string::npos || colon < 1) return 0;
  return colon + 2;
}

}  // namespace watch_ps
