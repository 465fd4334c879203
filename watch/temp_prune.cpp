/*
 * Deletes temp result files by the date in their names. It finds the oldest name date across
 * temp's subdirectories; when that date sorts before yesterday, it deletes every file carrying it
 * and searches again. Dates are compared as YYYYMMDD strings, whose text order is calendar order.
 * The loop ends on an access error, when no file carries a date, when the oldest date is not older
 * than yesterday, or when com::passDeletedNothing reports a pass without effect.
 */
#include "watch/temp_prune.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/log.h"
#include "common/prune.h"
#include "common/prune_guard.h"
#include "common/temp_listing.h"

namespace watch {

namespace {

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12. February gets 29 days in a leap year: 2000 is one, but 1900 is not,
  // being divisible by 100 and not by 400.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::string digits(int value, std::size_t width) {
  std::string text = std::to_string(value);
  while (text.size() < width) text = "0" + text;
  return text;
}

// The oldest name date below temp, "" when no file carries one. 0 or the
// status of the directory read that failed.
int oldestTempDate(std::string& oldest) {
  oldest.clear();
  std::vector<std::string> subdirs;
  int status = com::listTempSubdirs(subdirs);
  // The loop stops at the first subdirectory whose read fails and returns that status; the caller
  // then ignores oldest.
  for (std::size_t i = 0; status == 0 && i < subdirs.size(); ++i) {
    int64_t size = 0;
    std::string dirOldest;
    status = com::getDirAllFileSize(std::string(com::kTempDir) + "\\" + subdirs[i] + "\\*.*", size, dirOldest);
    // Keeps the smallest nonempty date. A subdirectory with no dated file leaves oldest as it was.
    if (status == 0 && !dirOldest.empty() && (oldest.empty() || dirOldest < oldest)) oldest = dirOldest;
  }
  return status;
}

}  // namespace

std::string yesterdayDate(const plat::LocalTime& today) {
  int year = today.year;
  int month = today.month;
  int day = today.day - 1;
  // Example: day 1 of month 3 in a leap year gives day 0, so the month steps back to 2 and the day
  // becomes 29. Day 1 of month 1 goes back to month 12 of the year before.
  if (day < 1) {
    if (--month < 1) {
      month = 12;
      --year;
    }
    day = daysInMonth(year, month);
  }
  return digits(year, 4) + digits(month, 2) + digits(day, 2);
}

int checkAndDeleteTempLogFile() { return checkAndDeleteTempLogFile(plat::localNow()); }

int checkAndDeleteTempLogFile(const plat::LocalTime& today) {
  const std::string cutoff = yesterdayDate(today);
  for (;;) {
    std::string oldest;
    const int status = oldestTempDate(oldest);
    if (status != 0) {
      com::writeLog(com::kLogWarn, "temp directory access error may occured!! status=" + std::to_string(status));
      return status;
    }
    if (oldest.empty()) {
      com::writeLog(com::kLogTrace, "No target file found in temp directory.");
      return 0;
    }
    // A date equal to the cutoff is yesterday's, and its files are kept; only strictly older dates
    // are deleted.
    if (!(oldest < cutoff)) {
      com::writeLog(com::kLogTrace, "checkAndDeleteTempLogFile() exit file delete loop.");
      return 0;
    }
    std::size_t deleted = 0;
    // The pattern picks files whose name holds the date after an underscore, such as
    // "*_YYYYMMDD*.*", in any subdirectory that deleteMatchingFiles reaches.
    const int deleteStatus = com::deleteMatchingFiles(com::kTempDir, "*_" + oldest + "*.*", deleted);
    if (deleteStatus != 0) {
      com::writeLog(com::kLogWarn, "delete file access error may occured!!");
      return deleteStatus;
    }
    // A file that stays (held open, no permission) would bring the same date
    // back for ever.
    if (com::passDeletedNothing(com::kTempDir, oldest, deleted)) return 0;
  }
}

}  // namespace watch
