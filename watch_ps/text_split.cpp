/*
 * Three splitters that append to pieces without clearing it, and return at once on an empty
 * delimiter or pattern; they differ in which empty pieces they keep.
 */
#include "watch_ps/text_split.h"

#include <regex>
#include <sstream>

namespace watch_ps {

void splitByChar(const std::string& text, const std::string& delimiter, std::vector<std::string>& pieces) {
  if (delimiter.empty()) return;
  std::istringstream stream(text);
  std::string piece;
  // Only the delimiter's first character is used.
  while (std::getline(stream, piece, delimiter[0])) {
    // Empty pieces are dropped: "a--b" split at '-' gives "a" and "b".
    if (!piece.empty()) pieces.push_back(piece);
  }
}

void splitByString(const std::string& text, const std::string& delimiter, std::vector<std::string>& pieces) {
  if (delimiter.empty()) return;
  size_t position = 0;
  for (size_t found; (found = text.find(delimiter, position)) != std::string::npos;) {
    pieces.push_back(text.substr(position, found - position));
    position = found + delimiter.size();
  }
  // Empty pieces are kept here: "a,,b" split at "," gives "a", "", "b", and an empty text gives
  // one empty piece.
  pieces.push_back(text.substr(position));
}

// libstdc++'s token iterator gives an empty text as one empty piece; an
// empty text has none.
void splitByRegex(const std::string& text, const std::string& pattern, std::vector<std::string>& pieces) {
  if (pattern.empty() || text.empty()) return;
  const std::regex expression(pattern);
  const std::sregex_token_iterator end;
  // Submatch -1 yields the text between matches, not the matches themselves.
  for (std::sregex_token_iterator it(text.begin(), text.end(), expression, -1); it != end; ++it) {
    pieces.push_back(*it);
  }
}

}  // namespace watch_ps
