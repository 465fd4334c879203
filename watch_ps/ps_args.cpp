/*
 * Maps the run word to a mode, and a mode to its run log, through the one kRunModes table.
 */
#include "watch_ps/ps_args.h"

#include "common/ascii_case.h"

namespace watch_ps {

namespace {

struct ModeRow {
  const char* word;
  int runMode;
  const char* runLog;
};

constexpr ModeRow kRunModes[] = {
    {"WEEKLY", kRunModeWeekly, "log\\QARO-LT-WATCH-EXEC-P.log"},
    {"DAILY", kRunModeDaily, "log\\QARO-GUEST-WATCH-EXEC.log"},
};

}  // namespace

int runModeOf(const std::vector<std::string>& args) {
  if (args.empty()) return kRunModeNone;
  const std::string word = com::upperAscii(args[0]);
  for (const ModeRow& row : kRunModes) {
    // The match is exact after ASCII upper-casing: "daily" matches, "daily2" does not.
    if (word == row.word) return row.runMode;
  }
  return kRunModeNone;
}

const char* runLogOf(int runMode) {
  for (const ModeRow& row : kRunModes) {
    if (row.runMode == runMode) return row.runLog;
  }
  // kRunModeNone and unknown modes give nullptr, which openRunLog passes on unchanged.
  return nullptr;
}

}  // namespace watch_ps
