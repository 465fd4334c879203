/*
 * Prunes the rawdata and curr log trees by date and size. pruneTree measures every subdirectory of
 * a tree with getAllsubDir and getDirAllFileSize and finds the oldest file date. While the tree is
 * over its megabyte limit or that date is before the cutoff, it removes every file of that date
 * anywhere in the tree through deleteBelow. fileDateOf reads the date from a file name, and
 * cutoffDate gives the earliest date kept. checkLogRawSize and checkCurrLogSize fill a PruneTree
 * from the configured life times and limits.
 */
#include "common/prune.h"

#include <cstdio>

#include "common/config_table.h"
#include "common/log.h"
#include "common/prune_guard.h"
#include "common/wildcard.h"
#include "plat/errors.h"
#include "plat/fs.h"

namespace com {

namespace {

constexpr size_t kDateLength = 8;
// A date counts only with the rest of a run timestamp and more after it.
constexpr size_t kCharsAfterUnderscore = 13;
constexpr int64_t kBytesPerMegabyte = 1048576;
// A directory link that points back up would otherwise recurse without end;
// the installation's trees are two or three levels deep.
constexpr int kMaxDeleteDepth = 32;

constexpr const char* kArchivePattern = "QARO-WATCH-*-LOG_*.*";

// "dir\\wildcard" -> dir and wildcard.
void splitPattern(const std::string& pattern, std::string& dir, std::string& wildcard) {
  // The last of either separator splits the pattern: "rawdata\\*" gives "rawdata" and "*", and a
  // bare "*.log" lists the working directory.
  const size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string::npos) {
    dir = ".";
    wildcard = pattern;
  } else {
    dir = pattern.substr(0, cut);
    wildcard = pattern.substr(cut + 1);
  }
}

// Nothing to list in a directory that does not exist: the trees are made by
// the collectors as they go, and a missing one is an empty one.
bool isMissing(int status) { return status == plat::kErrorFileNotFound || status == plat::kErrorPathNotFound; }

std::string joinPath(const std::string& dir, const std::string& name) { return dir + "\\" + name; }

// One pruned tree.
struct PruneTree {
  const char* root;                // "rawdata"
  const char* filePattern;         // measured in each subdirectory
  std::string (*deleteWildcard)(const std::string& date);
  int lifeMonths;
  int limitMegabytes;
  int64_t extraBytes;              // counted with the tree, never deleted here
  const char* treeName;            // in the stalled-loop line
  const char* accessErrorMessage;  // WARN, followed by the status
  const char* noTargetMessage;     // TRACE
  const char* exitMessage;         // TRACE
};

std::string rawdataDeleteWildcard(const std::string& date) { return "QARO-WATCH-*-LOG_" + date + "*.*"; }
std::string currDeleteWildcard(const std::string& date) { return "*_" + date + "*.*"; }

// Recurses into every subdirectory whatever its name and matches the wildcard against file names
// only, so directories themselves are never removed. The first non-zero status from a subtree is
// returned, but the remaining entries and subtrees are still processed. A directory that no longer
// exists counts as empty.
int deleteBelow(const std::string& dir, const std::string& wildcard, int depth, size_t& deleted) {
  std::vector<plat::DirEntry> entries;
  const int listed = plat::listDirectory(dir, entries);
  if (isMissing(listed)) return 0;
  if (listed != 0) {
    writeLog(kLogWarn, "delete file access error may occured!! dir=" + dir + " Error code=" + std::to_string(listed));
    return listed;
  }
  int status = 0;
  for (const plat::DirEntry& entry : entries) {
    const std::string path = joinPath(dir, entry.name);
    if (entry.isDirectory) {
      // At depth 32, subdirectories are skipped, so the root and at most 32 levels below it are
      // listed.
      if (depth >= kMaxDeleteDepth) continue;
      const int below = deleteBelow(path, wildcard, depth + 1, deleted);
      if (status == 0) status = below;
      continue;
    }
    if (!matchWildcard(wildcard, entry.name)) continue;
    const int removed = plat::removeFile(path);
    if (removed == 0) {
      ++deleted;
      writeLog(kLogTrace, "delete file " + path);
    } else if (!isMissing(removed)) {
      // As the command interpreter's del: a file that cannot go stays, and
      // the deletion as a whole still succeeds.
      writeLog(kLogWarn, "delete file access error may occured!! file=" + path + " Error code=" +
                             std::to_string(removed));
    }
  }
  return status;
}

int pruneTree(const PruneTree& tree, const plat::LocalTime& today) {
  const std::string root = tree.root;
  // Each pass measures afresh after the previous deletion, so one date is removed per pass until
  // the tree is within both limits.
  for (;;) {
    std::string oldest;
    int64_t total = 0;
    std::vector<std::string> names;
    int status = getAllsubDir(joinPath(root, "*"), names);
    for (const std::string& name : names) {
      // The first failed measurement stops the scan of the remaining subdirectories; its status is
      // reported below and nothing is deleted.
      if (status != 0) break;
      std::string dirOldest;
      status = getDirAllFileSize(joinPath(joinPath(root, name), tree.filePattern), total, dirOldest);
      if (!dirOldest.empty() && (oldest.empty() || dirOldest < oldest)) oldest = dirOldest;
    }
    if (status != 0) {
      writeLog(kLogWarn, tree.accessErrorMessage + std::to_string(status));
      return status;
    }
    // If no file anywhere carries a date, there is nothing to choose for deletion, even when the
    // size is over the limit.
    if (oldest.empty()) {
      writeLog(kLogTrace, tree.noTargetMessage);
      return 0;
    }
    // Whole megabytes, rounded down: 10485759 bytes is 9 MB, so with a limit of 9 the tree is
    // still within it.
    const int64_t megabytes = (total + tree.extraBytes) / kBytesPerMegabyte;
    const std::string cutoff = cutoffDate(tree.lifeMonths, today);
    // Dates are compared as eight-digit text, which orders them like numbers, and a file dated on
    // the cutoff day itself is kept.
    if (megabytes <= tree.limitMegabytes && !(oldest < cutoff)) {
      writeLog(kLogTrace, tree.exitMessage);
      return 0;
    }
    size_t deleted = 0;
    const int deletion = deleteMatchingFiles(root, tree.deleteWildcard(oldest), deleted);
    if (deletion != 0) {
      writeLog(kLogWarn, "delete file access error may occured!!");
      return deletion;
    }
    // A pass ends the pruning with 0 when passDeletedNothing answers true for its deleted count;
    // otherwise the tree is measured again.
    if (passDeletedNothing(tree.treeName, oldest, deleted)) return 0;
  }
}

// The archives of report\ count towards rawdata's size limit. A failure here
// is logged and the pruning goes on with what could be measured.
int64_t reportArchiveBytes() {
  int64_t total = 0;
  std::vector<std::string> names;
  // A missing report directory gives 0 bytes without a warning.
  int status = getAllsubDir("report\\*", names);
  for (const std::string& name : names) {
    std::string unused;
    status = getDirAllFileSize("report\\" + name + "\\" + kArchivePattern, total, unused);
  }
  if (status != 0) writeLog(kLogWarn, "report directory access error may occured!! status=" + std::to_string(status));
  return total;
}

}  // namespace

// Takes the eight characters after the first '_' and needs at least 13 characters after it, so
// "X_" followed by 12 characters is rejected. A candidate holding any non-digit is rejected too,
// and date is changed only on success.
bool fileDateOf(const std::string& name, std::string& date) {
  const size_t underscore = name.find('_');
  if (underscore == std::string::npos || name.size() - underscore - 1 < kCharsAfterUnderscore) return false;
  const std::string candidate = name.substr(underscore + 1, kDateLength);
  for (char c : candidate) {
    if (c < '0' || c > '9') return false;
  }
  date = candidate;
  return true;
}

// Steps back the given number of months, borrowing years: with month 2 and months 3, the month
// becomes 14 and then 11 of the previous year. The day is copied unchanged, and the result is only
// compared as text.
std::string cutoffDate(int months, const plat::LocalTime& today) {
  int year = today.year;
  int month = today.month;
  while (months >= month) {
    month += 12;
    year -= 1;
  }
  month -= months;
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, today.day);
  return text;
}

// Adds to total and may lower oldest without resetting either, so one total and one oldest can be
// carried across several directories. oldest changes only when a dated file is found, and files
// without a date still count toward the size.
int getDirAllFileSize(const std::string& pattern, int64_t& total, std::string& oldest) {
  std::string dir;
  std::string wildcard;
  splitPattern(pattern, dir, wildcard);
  std::vector<plat::DirEntry> entries;
  // The listing reads the whole directory in one call, so a failure part way
  // through is reported like one at the start.
  const int listed = plat::listDirectory(dir, entries);
  int status = 0;
  if (listed != 0 && !isMissing(listed)) {
    writeLog(kLogError, "getDirAllFileSize() " + pattern + " FindFirstFile abnormal ended. Error code=" +
                            std::to_string(listed));
    status = listed;
  }
  std::string smallest;
  for (const plat::DirEntry& entry : entries) {
    if (!matchWildcard(wildcard, entry.name)) continue;
    if (entry.isDirectory) {
      writeLog(kLogTrace, "getDirAllFileSize() " + pattern + " have Directory. name is " + entry.name);
      continue;
    }
    total += static_cast<int64_t>(entry.size);
    std::string date;
    if (!fileDateOf(entry.name, date)) continue;
    if (smallest.empty() || date < smallest) {
      writeLog(kLogTrace, "More older file found. previous=" + smallest + ", older=" + date);
      smallest = date;
    }
  }
  if (!smallest.empty()) {
    oldest = smallest;
    writeLog(kLogTrace, "getDirAllFileSize() Found oldest file date is " + smallest + " at " + pattern);
  }
  writeLog(kLogTrace, "getDirAllFileSize() " + pattern + " have " + std::to_string(total) + "Bytes.");
  return status;
}

// Appends the names of matching directories only; files are passed over, and a missing directory
// returns 0 with nothing added.
int getAllsubDir(const std::string& pattern, std::vector<std::string>& names) {
  std::string dir;
  std::string wildcard;
  splitPattern(pattern, dir, wildcard);
  std::vector<plat::DirEntry> entries;
  const int listed = plat::listDirectory(dir, entries);
  if (isMissing(listed)) return 0;
  if (listed != 0) {
    writeLog(kLogError, "getAllsubDir() " + pattern + " FindFirstFile abnormal ended. Error code=" +
                            std::to_string(listed));
    return listed;
  }
  for (const plat::DirEntry& entry : entries) {
    if (entry.isDirectory && matchWildcard(wildcard, entry.name)) names.push_back(entry.name);
  }
  return 0;
}

int deleteMatchingFiles(const std::string& dir, const std::string& wildcard, size_t& deleted) {
  return deleteBelow(dir, wildcard, 0, deleted);
}

int checkLogRawSize(const plat::LocalTime& today) {
  // reportArchiveBytes runs once here, so the report archives' size stays fixed across every pass
  // of the loop, and only rawdata files are ever deleted.
  const PruneTree tree{"rawdata",
                       kArchivePattern,
                       rawdataDeleteWildcard,
                       gLogLifeTime,
                       gLogSaveMaxSize,
                       reportArchiveBytes(),
                       "rawdata",
                       "rawdata directory access error may occured!! status=",
                       "No target file found in rawdata directory.",
                       "checkLogRawSize() exit file delete loop."};
  return pruneTree(tree, today);
}

int checkCurrLogSize(const plat::LocalTime& today) {
  const PruneTree tree{"curr",
                       "*.log",
                       currDeleteWildcard,
                       gCurrLifeTime,
                       gCurrSaveMaxSize,
                       0,
                       "curr",
                       "curr directory access error may occured!! status=",
                       "No target file found in curr directory.",
                       "checkCurrLogSize() exit file delete loop."};
  return pruneTree(tree, today);
}

// The local time is read once per call, so every pass of one pruning uses the same cutoff.
int checkLogRawSize() { return checkLogRawSize(plat::localNow()); }
int checkCurrLogSize() { return checkCurrLogSize(plat::localNow()); }

}  // namespace com
