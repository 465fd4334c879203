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

// Escapes of the control characters that have a short form; the others are
// written as "\x" and two hex digits.
constexpr struct {
  char control;
  const char* shown;
} kShortEscapes[] = {{'\r', "\\r"}, {'\n', "\\n"}, {'\t', "\\t"}};

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// A message is one line of the run log whatever its values hold: a line
// break in a server's answer or in an address given on the command line
// would otherwise end the line and start one that looks like the program's
// own. Bytes from 0x80 up (UTF-8 and code page 932 text) pass unchanged, and
// so does the backslash, which every Windows path in a message holds.
void appendEscaped(const std::string& message, std::string& line) {
  for (const char c : message) {
    if (!isControl(c)) {
      line += c;
      continue;
    }
    const char* shown = nullptr;
    for (const auto& escape : kShortEscapes) {
      if (escape.control == c) shown = escape.shown;
    }
    if (shown != nullptr) {
      line += shown;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
    line += hex;
  }
}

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
  appendEscaped(message, line);
  line += '\n';
  std::lock_guard<std::mutex> lock(logMutex());
  if (gLogFile == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), gLogFile);
  std::fflush(gLogFile);
}

}  // namespace com
