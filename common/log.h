#pragma once
// The run log: one text file per program run under log\, to which every
// thread appends timestamped lines with a level name, and the level threshold
// read from log_config.ini.
#include <string>

namespace com {

enum : int {
  kLogTrace = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogWarn = 3,
  kLogError = 4,
  kLogFatal = 5,
};

struct LogLevelEntry {
  const char* name;
  int level;
};

// The level number is the entry's index.
extern const LogLevelEntry gLogLevelTable[6];
// The threshold: a line is written only when its level is at or above it.
// INFO until log_config.ini says otherwise; set only before workers start.
extern int gLogLevel;

// Reads log_config.ini of the working directory and sets gLogLevel from it;
// the last line that names a level wins. A missing file changes nothing.
void readLogConfig();
// Takes one upper-cased line of log_config.ini.
void setLogLevel(const std::string& line);

// Opens the run log for appending (text mode). False when it cannot be opened;
// the run then goes on without a run log.
bool openRunLog(const std::string& path);
// Flushes and closes the run log; later writes do nothing. Safe while other
// threads are still writing: a line is either whole in the file or not written.
void closeRunLog();
bool isRunLogOpen();

// Appends "[ YYYYMMDD hh:mm:ss ]: LEVEL message" and flushes, when the run log
// is open and level is at or above the threshold. The message stays one line:
// its control characters (0x00-0x1F, 0x7F) are written escaped, as "\r",
// "\n", "\t" or "\x" with two hex digits; every other byte goes unchanged.
void writeLog(int level, const std::string& message);

}  // namespace com
