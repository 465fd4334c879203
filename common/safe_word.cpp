/*
 * Checks a word character by character against a fixed ASCII set, after refusing the empty word
 * and the two directory names.
 */
#include "common/safe_word.h"

namespace com {

bool isSafeArchiveWord(const std::string& word) {
  // Dots are otherwise allowed, so "..." passes; only exactly "." and ".." are refused.
  if (word.empty() || word == "." || word == "..") return false;
  for (const char c : word) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace com
