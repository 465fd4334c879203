#pragma once
// The command line of QARO_WATCH_PS: the first argument, any letter case,
// names the run mode; further arguments are ignored.
#include <string>
#include <vector>

namespace watch_ps {

enum : int {
  kRunModeNone = 0,
  kRunModeWeekly = 1,  // host information
  kRunModeDaily = 2,   // VM lists, then guests
};

// The run mode of the first argument upper-cased and compared whole ("WEEKLY "
// is none); kRunModeNone without an argument. args excludes the program.
int runModeOf(const std::vector<std::string>& args);
// The run log of a mode: "log\\QARO-LT-WATCH-EXEC-P.log" or
// "log\\QARO-GUEST-WATCH-EXEC.log".
const char* runLogOf(int runMode);

}  // namespace watch_ps
