#pragma once
// The line patterns of PowerShell's format-list output, matched by hand.
// std::regex is not used on guest or host output: libstdc++ matches it by
// recursing once per character, so one long line (a few thousand characters
// under Wine) overflows a worker thread's stack; and its "^" matches only at
// the start of the text, where format-list keys start every line. Each
// function says which regular expression it stands for; "\s" is what
// ECMAScript means by it for a char (blank, tab, LF, VT, FF, CR) and "."
// any character but LF and CR.
#include <cstddef>
#include <string>
#include <vector>

namespace watch_ps {

// The end of the match of "key\s*: " starting at position, or npos when
// there is none there.
std::size_t keyPrefixEnd(const std::string& text, std::size_t position, const std::string& key);

// The pieces around every match of "^key\s*: ", "^" matching at the start of
// the text and after every LF: the piece before the first match (empty when
// the text starts with one), the pieces between matches, and the rest after
// the last when it is not empty; an empty text gives nothing. Appends.
void splitAtLineKey(const std::string& text, const std::string& key, std::vector<std::string>& pieces);

// The line without the match of "^key\s*: " at its start; unchanged without one.
std::string stripKeyPrefix(const std::string& line, const std::string& key);

// For a key line, one matching "^[^\s].*: ": the length of that match, the
// column just after the line's last ": " (the value column). 0 for any other line.
std::size_t keyLineValueColumn(const std::string& line);

// A line matching "^ .*": its first character is a blank.
inline bool isContinuationLine(const std::string& line) { return !line.empty() && line[0] == ' '; }

}  // namespace watch_ps
