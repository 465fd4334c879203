/*
 * Builds the run's start stamp as YYYYMMDDhhmm from the local clock. takeRunTimestamp formats it
 * and copies it into one process-wide buffer, which it returns.
 */
#include "watch/run_timestamp.h"

#include <algorithm>
#include <cstring>

namespace watch {

namespace {

std::string twoDigits(int value) {
  std::string text = std::to_string(value);
  // A single-digit value gets one leading zero, so month 3 becomes "03".
  return text.size() < 2 ? "0" + text : text;
}

std::string fourDigits(int value) {
  std::string text = std::to_string(value);
  while (text.size() < 4) text = "0" + text;
  return text;
}

}  // namespace

std::string formatRunTimestamp(const plat::LocalTime& time) {
  return fourDigits(time.year) + twoDigits(time.month) + twoDigits(time.day) + twoDigits(time.hour) +
         twoDigits(time.minute);
}

const char* takeRunTimestamp() {
  // The buffer is allocated on the first call and never freed. Each later call overwrites it, so a
  // pointer kept from an earlier call then shows the newer text.
  static char* const buffer = new char[kRunTimestampSize]();
  const std::string text = formatRunTimestamp(plat::localNow());
  std::memcpy(buffer, text.c_str(), std::min(text.size() + 1, kRunTimestampSize));
  buffer[kRunTimestampSize - 1] = '\0';
  return buffer;
}

}  // namespace watch
