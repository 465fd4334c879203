/*
 * Finds marker bytes in SCHTASKS output and pulls the start time from the detailed listing by
 * stripping the label and blanks, then checking that the rest is digit groups joined by colons.
 */
#include "reg_user/task_output.h"

#include <cctype>

namespace reg_user {

namespace {

void removeAll(std::string& text, const std::string& what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

bool isTimeOfDay(const std::string& text) {
  size_t groups = 0;
  size_t digits = 0;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else if (c == ':' && digits > 0) {
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  // A trailing colon or a lone number fails: "3:00:" ends with no digits, and "300" has no group.
  return digits > 0 && groups > 0;
}

}  // namespace

bool holdsMarker(const std::string& output, const char* marker) { return output.find(marker) != std::string::npos; }

int extractStartTime(const std::string& output, std::string& startTime) {
  size_t begin = 0;
  // The <= lets a last line without a line end be checked; end + 1 then passes the size and stops
  // the loop.
  while (begin <= output.size()) {
    size_t end = output.find('\n', begin);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(begin, end - begin);
    if (holdsMarker(line, kStartTimeMarker)) {
      removeAll(line, kStartTimeMarker);
      removeAll(line, " ");
      if (!isTimeOfDay(line)) return 1;
      startTime = line;
      return 0;
    }
    begin = end + 1;
  }
  return 1;
}

}  // namespace reg_user
