/*
 * Formats the local time as zero-padded YYYYMMDDhhmm and copies it into one process-wide buffer
 * that is allocated once.
 */
#include "common/run_timestamp.h"

#include <algorithm>
#include <cstring>

namespace com {

namespace {

std::string padded(int value, std::size_t width) {
  std::string text = std::to_string(value);
  // Pads on the left only. A value wider than width stays whole; for example, year 12345 gives
  // five digits.
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

std::string formatRunTimestamp(const plat::LocalTime& time) {
  return padded(time.year, 4) + padded(time.month, 2) + padded(time.day, 2) + padded(time.hour, 2) +
         padded(time.minute, 2);
}

const char* takeRunTimestamp() {
  // Every call overwrites this same buffer, so a pointer returned earlier shows the newest
  // timestamp.
  static char* const buffer = new char[kRunTimestampSize]();
  const std::string text = formatRunTimestamp(plat::localNow());
  // The copy is capped at the buffer size and the last byte is forced to zero, so a longer text is
  // cut to its first 12 characters.
  std::memcpy(buffer, text.c_str(), std::min(text.size() + 1, kRunTimestampSize));
  buffer[kRunTimestampSize - 1] = '\0';
  return buffer;
}

}  // namespace com
