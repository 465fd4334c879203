/*
 * readConfigFile resets the live table, reads the lines of watch.conf, lower-cases each one and
 * passes it to applyConfigLine. applyConfigLine splits the line with splitConfigLine and calls
 * applyConfigSetter for every row whose key matches. Each level keeps only the first nonzero
 * status but goes on, so every line is still applied. In check mode each rejected line is also
 * echoed to the console and written as a trace line.
 */
#include "common/config_file.h"

#include <iostream>
#include <vector>

#include "common/config_setters.h"
#include "common/config_table.h"
#include "common/log.h"
#include "common/text_file.h"

namespace com {

namespace {

// As the C runtime's tolower in the "C" locale: A to Z only.
std::string lowerCased(std::string text) {
  // Only ASCII A to Z change; every other byte stays as it is, whatever the locale.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

constexpr const char* kAnalyzeError = "Analize error detect at reading config file.  Line ";

}  // namespace

std::string trimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

int splitConfigLine(const std::string& line, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  // Without '/' or '#', npos keeps the whole line. For example, "thread_count = 8 # x" becomes
  // "thread_count = 8".
  const std::string content = trimBlanks(line.substr(0, line.find_first_of("/#")));
  if (content.empty()) return 0;
  const size_t eq = content.find('=');
  // Key and value stay empty on this return, which applyConfigLine relies on.
  if (eq == std::string::npos) return kConfigLineInvalid;
  key = trimBlanks(content.substr(0, eq));
  // Only the first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
  value = trimBlanks(content.substr(eq + 1));
  return 0;
}

int applyConfigLine(const std::string& line) {
  std::string key;
  std::string value;
  int status = splitConfigLine(line, key, value);
  // A blank or comment-only line returns 0 here, and a line without '=' returns 100.
  if (key.empty() && value.empty()) return status;
  // Lines such as "key =" or "= 5" are rejected.
  if (key.empty() || value.empty()) return kConfigLineInvalid;
  // Every matching row is set, so "sensor_fan = off" turns off both the BMC row and the iLO row. A
  // key that matches no row returns 0.
  for (size_t row = 0; row < kConfigItemCount; ++row) {
    // Rows are empty (no key) until the first readConfigFile fills the table.
    if (gConfigTable[row].key == nullptr || key != gConfigTable[row].key) continue;
    const int result = applyConfigSetter(static_cast<int>(row), value);
    if (status == 0) status = result;
  }
  return status;
}

int readConfigFile(int mode) {
  const int status = readConfigFile(mode, std::cout);
  std::cout.flush();
  return status;
}

int readConfigFile(int mode, std::ostream& console) {
  resetConfigTable();
  const bool check = mode == kConfigModeCheck;
  std::vector<std::string> lines;
  // The table already holds the defaults here, because it was reset first.
  if (readTextLines(kConfigFileName, lines) != 0) {
    if (check) {
      console << "\n" << "Config file open error! File not found or broken." << "\n";
      return kConfigLineInvalid;
    }
    writeLog(kLogInfo,
             "QARO Config File open error occured or Config fine not found!! So, collect log with default setting.");
    return 0;
  }
  if (check) console << "\n";
  int status = 0;
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string line = lowerCased(lines[index]);
    const int result = applyConfigLine(line);
    // The first failing line decides the status, but later lines are still applied and reported.
    if (status == 0) status = result;
    if (check && result != 0) {
      const std::string number = std::to_string(index + 1);
      // The line number is 1-based.
      console << kAnalyzeError << number << "is invalid." << "\n" << line << "\n";
      writeLog(kLogTrace, kAnalyzeError + number + "is invalid.");
    }
  }
  if (check && status == 0) console << "No error found on collect config file.\n";
  return status;
}

}  // namespace com
