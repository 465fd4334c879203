#include "common/log.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "common/text_file.h"
#include "plat/clock.h"
#include "plat/fs.h"

namespace com {

const LogLevelEntry gLogLevelTable[6] = {
    {"TRACE", kLogTrace}, {"DEBUG", kLogDebug}, {"INFO", kLogInfo},
    {"WARN", kLogWarn},   {"ERROR", kLogError}, {"FATAL", kLogFatal},
};

int gLogLevel = kLogInfo;

namespace {

// The stream and its lock are never destroyed: workers that outlive the main's
// wait may still call writeLog while the process ends.
std::mutex& logMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::FILE* gLogFile = nullptr;

}  // namespace

void setLogLevel(const std::string& line) {
  if (line.empty()) return;
  const size_t letter = line.find_first_of("LEV");
  if (letter == std::string::npos) return;
  const size_t eq = line.find('=', letter);
  if (eq == std::string::npos) return;
  for (const LogLevelEntry& entry : gLogLevelTable) {
    if (line.find(entry.name, eq) != std::string::npos) {
      gLogLevel = entry.level;
      return;
    }
  }
}

void readLogConfig() {
  std::vector<std::string> lines;
  if (readTextLines("log_config.ini", lines) != 0) return;
  for (std::string& line : lines) {
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    setLogLevel(line);
  }
}

bool openRunLog(const std::string& path) {
  std::FILE* file = std::fopen(plat::nativePath(path).c_str(), "a");
  std::lock_guard<std::mutex> lock(logMutex());
  if (gLogFile != nullptr) std::fclose(gLogFile);
  gLogFile = file;
  return file != nullptr;
}

void closeRunLog() {
  std::lock_guard<std::mutex> lock(logMutex());
  if (gLogFile == nullptr) return;
  std::fflush(gLogFile);
  std::fclose(gLogFile);
  gLogFile = nullptr;
}

bool isRunLogOpen() {
  std::lock_guard<std::mutex> lock(logMutex());
  return gLogFile != nullptr;
}

void writeLog(int level, const std::string& message) {
  if (level < gLogLevel || level < kLogTrace || level > kLogFatal) return;
  const plat::LocalTime t = plat::localNow();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "[ %04d%02d%02d %02d:%02d:%02d ]: ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string line = stamp;
  line += gLogLevelTable[level].name;
  line += ' ';
  line += message;
  line += '\n';
  std::lock_guard<std::mutex> lock(logMutex());
  if (gLogFile == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), gLogFile);
  std::fflush(gLogFile);
}

}  // namespace com
