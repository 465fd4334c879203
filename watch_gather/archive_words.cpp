/*
 * Builds the words used in report folder names and batch lines. acceptArchiveWord is the gate each
 * caller passes a word through before using it; on refusal it logs the step and the word's role.
 */
#include "watch_gather/archive_words.h"

#include "common/log.h"
#include "common/rest_records.h"
#include "common/safe_word.h"

namespace gather {

std::string underscoredAddress(const std::string& ipAddr) {
  std::string text = ipAddr;
  for (char& c : text) {
    if (c == '.') c = '_';
  }
  return text;
}

// Any group other than com::kGroupOs, unknown values included, gives "management".
const char* kindWord(int group) { return group == com::kGroupOs ? "system" : "management"; }

bool acceptArchiveWord(const char* step, const char* what, const std::string& word) {
  if (com::isSafeArchiveWord(word)) return true;
  com::writeLog(com::kLogError, std::string(step) + "() refused " + what +
                                    ": only letters, digits, '.', '-' and '_' may name a folder or reach a batch file.");
  return false;
}

}  // namespace gather
