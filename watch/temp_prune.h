#pragma once
// Pruning of temp by age: result files whose name date is older than
// yesterday are deleted, one date at a time, oldest first. There is no size
// limit: temp holds only what the current and the last runs left there.
#include <string>

#include "plat/clock.h"

namespace watch {

// The day before today as YYYYMMDD (across month and year ends, leap days
// included).
std::string yesterdayDate(const plat::LocalTime& today);

// 0, or the status of the step that failed (WARN line).
int checkAndDeleteTempLogFile();
int checkAndDeleteTempLogFile(const plat::LocalTime& today);

}  // namespace watch
