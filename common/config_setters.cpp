/*
 * Each setter funnels into setNumeric or one of the two on/off setters, and applyConfigSetter
 * picks the setter from the row's kind through kSetterByKind. setNumeric rejects empty or
 * non-digit text without a log line and logs overflow and range failures at debug. On success it
 * writes the row and, when one is given, the settings variable. A rejected value changes nothing.
 */
#include "common/config_setters.h"

#include <climits>

#include "common/config_table.h"
#include "common/log.h"

namespace com {

namespace {

// How a numeric setting is checked and reported.
struct NumericSetting {
  const char* phrase;       // in every message
  int minimum;
  int maximum;              // INT_MAX: no upper limit
  const char* badWording;   // "out-of range" or "too small"
  const char* unit;         // follows the value in change and invalid messages
  int* variable;            // settings variable beside the row, or nullptr
};

// The text the C++ runtime gives for an int conversion that overflows; the
// run log shows it whatever runtime the program was built with.
constexpr const char* kOutOfRangeText = "stoi argument out of range";

// Empty text passes this check, so setNumeric tests for empty text separately.
bool allDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Base-10 digits (leading zeros allowed) to a 32-bit int; false on overflow.
bool digitsToInt(const std::string& digits, int& number) {
  // Accumulating in a long long and checking after each digit keeps the product from overflowing.
  // "2147483648" fails on its last digit, and leading zeros are harmless: "0005" gives 5.
  long long accumulated = 0;
  for (char c : digits) {
    accumulated = accumulated * 10 + (c - '0');
    if (accumulated > INT_MAX) return false;
  }
  number = static_cast<int>(accumulated);
  return true;
}

int setNumeric(int row, const std::string& value, const NumericSetting& setting) {
  // Signs and inner blanks, such as "-1" or "+5", are rejected here without a log line.
  if (value.empty() || !allDigits(value)) return kConfigLineInvalid;
  const std::string phrase = setting.phrase;
  int number = 0;
  if (!digitsToInt(value, number)) {
    writeLog(kLogDebug, "Invalid value is specified for " + phrase + ".(" + kOutOfRangeText + ")  value=" + value);
    return kConfigLineInvalid;
  }
  // For example, a thread count of 51 is logged as out-of range, and a log save size of 99 as too
  // small.
  if (number < setting.minimum || number > setting.maximum) {
    writeLog(kLogDebug, "Invalid config value for " + phrase + ". The value is " + setting.badWording +
                            ".  value=" + value + setting.unit);
    return kConfigLineInvalid;
  }
  gConfigTable[row].value = number;
  if (setting.variable != nullptr) *setting.variable = number;
  // The log shows the text as written, so "007" appears as 007 while 7 is stored.
  writeLog(kLogTrace, "Change " + phrase + " to " + value + setting.unit);
  return 0;
}

// 1 for "on", 0 for "off", -1 for anything else.
int switchValue(const std::string& value) {
  if (value == kSwitchOn) return 1;
  if (value == kSwitchOff) return 0;
  return -1;
}

constexpr const char* kMonths = " monthes.";
constexpr const char* kMegaBytes = " mega bytes.";
constexpr const char* kFullStop = ".";

}  // namespace

int setLogLifeTime(int row, const std::string& value) {
  return setNumeric(row, value, {"log life time", 1, 12, "out-of range", kMonths, &gLogLifeTime});
}

int setCurrLifeTime(int row, const std::string& value) {
  return setNumeric(row, value, {"curr life time", 1, 12, "out-of range", kMonths, &gCurrLifeTime});
}

int setLogSaveSize(int row, const std::string& value) {
  return setNumeric(row, value, {"log save size", 100, INT_MAX, "too small", kMegaBytes, &gLogSaveMaxSize});
}

int setCurrSaveSize(int row, const std::string& value) {
  return setNumeric(row, value, {"curr save size", 100, INT_MAX, "too small", kMegaBytes, &gCurrSaveMaxSize});
}

int setThreadCount(int row, const std::string& value) {
  // Thread count and the timeouts have no settings variable; readers take them from the table row.
  return setNumeric(row, value, {"thread count", 1, 50, "out-of range", kFullStop, nullptr});
}

int setTimeoutValue(int row, const std::string& value) {
  // Both timeout kinds share this setter, and 0 is accepted.
  return setNumeric(row, value, {"timeout value", 0, 1800, "out-of range", kFullStop, nullptr});
}

int setWatchPsTimeoutValue(int row, const std::string& value) {
  return setNumeric(row, value, {"WatchPs timeout value", 0, 36000, "out-of range", kFullStop, nullptr});
}

int setLogCollection(int row, const std::string& value) {
  const int on = switchValue(value);
  if (on < 0) {
    writeLog(kLogDebug, "Invalid value is specified for log collection.  value=" + value);
    return kConfigLineInvalid;
  }
  gConfigTable[row].value = on;
  // Only this setter changes gStartCollection, which stays as it was when the value is rejected.
  gStartCollection = on == 1;
  writeLog(kLogTrace, "Change log collection to " + value + ".");
  return 0;
}

int setLogCollectionItem(int row, const std::string& value) {
  // The key comes from the row, so a line whose key is shared by several rows logs once per row.
  const std::string key = gConfigTable[row].key;
  const int on = switchValue(value);
  if (on < 0) {
    writeLog(kLogDebug, "Invalid value is specified for " + key + ".  value=" + value + ".");
    return kConfigLineInvalid;
  }
  gConfigTable[row].value = on;
  writeLog(kLogTrace, "Change log collection(" + key + ") to " + value + ".");
  return 0;
}

namespace {

using ConfigSetter = int (*)(int, const std::string&);

// Indexed by a row's kind.
constexpr ConfigSetter kSetterByKind[] = {
    nullptr,          setLogCollection, setLogLifeTime,  setLogSaveSize,         setThreadCount,
    setTimeoutValue,  setTimeoutValue,  setCurrLifeTime, setCurrSaveSize,        setWatchPsTimeoutValue,
    setLogCollectionItem,
};

}  // namespace

int applyConfigSetter(int row, const std::string& value) {
  const int kind = gConfigTable[row].kind;
  // Kind 0, which is what an all-zero row carries, is rejected before the null entry could be
  // called, and so is any kind past the end of the table.
  if (kind <= 0 || kind >= static_cast<int>(sizeof kSetterByKind / sizeof kSetterByKind[0])) {
    return kConfigLineInvalid;
  }
  return kSetterByKind[kind](row, value);
}

}  // namespace com
