/*
 * matchGlob walks pattern and name once, remembering the last '*' to retry from. matchWildcard
 * adds the rule that a trailing ".*" may match nothing.
 */
#include "common/wildcard.h"

namespace com {

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Iterative glob with one backtrack point: linear in practice, no recursion.
bool matchGlob(const std::string& pattern, const std::string& name) {
  size_t p = 0;
  size_t n = 0;
  size_t starP = std::string::npos;
  size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || folded(pattern[p]) == folded(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      // Mismatch after a '*': that '*' takes one more character and the rest is retried. For "*b"
      // on "ab", the star first takes nothing, fails on 'a', then takes "a".
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool matchWildcard(const std::string& pattern, const std::string& name) {
  if (matchGlob(pattern, name)) return true;
  const size_t size = pattern.size();
  // "*.*" on "README": the first pass needs a dot and fails, and the second tries "*" and matches.
  if (size >= 2 && pattern.compare(size - 2, 2, ".*") == 0) return matchGlob(pattern.substr(0, size - 2), name);
  return false;
}

}  // namespace com
