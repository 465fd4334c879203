#pragma once
// The command line of QARO_WATCH: one word, any letter case, and the run log
// that the word chooses.
#include <string>
#include <vector>

namespace watch {

enum class RunWord { Help, CheckConfig, Hourly, Weekly, Invalid };

// Collection modes, used as the item table's collection class.
constexpr int kModeHourly = 1;
constexpr int kModeWeekly = 3;

constexpr const char* kDefaultRunLog = "log\\QARO-WATCH-EXEC.log";
constexpr const char* kFallbackRunLog = "log\\QARO-WATCH-EXEC2.log";
constexpr const char* kWeeklyRunLog = "log\\QARO-LT-WATCH-EXEC-R.log";

// The upper-cased word's meaning; compared whole and case-sensitively.
RunWord runWordOf(const std::string& upperWord);
// The run logs to try in order: the weekly log alone for "WEEKLY" as the only
// argument, else the default log and its fallback. args excludes the program.
std::vector<std::string> runLogCandidates(const std::vector<std::string>& args);

}  // namespace watch
