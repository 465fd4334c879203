#pragma once
// Keeps the collectors' dated result trees within an age limit (months) and
// a size limit (megabytes): rawdata\ (with the archives in report\ counted
// towards its size, never deleted) and curr\. Each pass measures the tree,
// and while it is too big or holds files older than the cut-off date, deletes
// every file of the oldest date, then measures again.
//
// A file's date is the eight characters after the first '_' of its name,
// taken only when at least 13 characters follow that '_' and all eight are
// digits (YYYYMMDD of the run timestamp in the collectors' names). Dates
// compare as text. A missing tree or directory counts as empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/clock.h"

namespace com {

// The date of a file name, or false when it has none.
bool fileDateOf(const std::string& name, std::string& date);

// The local date months back from today as YYYYMMDD, the day kept even where
// that month is shorter (31 March less one month is "0231", which still
// orders right). months is 1 to 12.
std::string cutoffDate(int months, const plat::LocalTime& today);

// Adds to total the size of every file matching pattern ("dir\\wildcard");
// sets oldest to the smallest file date found, untouched when none has one.
// 0, or the error code of a failed directory read.
int getDirAllFileSize(const std::string& pattern, int64_t& total, std::string& oldest);
// Appends the name of every directory matching pattern ("dir\\wildcard"),
// "." and ".." excepted. 0, or the error code of a failed directory read.
int getAllsubDir(const std::string& pattern, std::vector<std::string>& names);

// Deletes, in dir and every directory below it, each file whose name matches
// the wildcard. A file that cannot be deleted gets a WARN line and is passed
// over; deleted counts the files removed. 0, or the first error code of a
// directory that could not be read.
int deleteMatchingFiles(const std::string& dir, const std::string& wildcard, std::size_t& deleted);

// Prune by the settings gLogLifeTime/gLogSaveMaxSize and
// gCurrLifeTime/gCurrSaveMaxSize. 0, or the status of the failing step.
int checkLogRawSize();
int checkCurrLogSize();
// The same with today's date given (tests).
int checkLogRawSize(const plat::LocalTime& today);
int checkCurrLogSize(const plat::LocalTime& today);

}  // namespace com
