#pragma once
// The command time-outs of the PowerCLI and guest command runners, in
// seconds. Set by the control thread from the live item table before each
// phase; workers of an earlier phase that outlived their wait may read them
// at the same moment, hence atomics.
#include <atomic>

namespace watch_ps {

extern std::atomic<int> gCmdTimeout_PowerCLI;    // max_timeout_pc
extern std::atomic<int> gCmdTimeout_PowerShell;  // max_timeout_ps

// Both from their rows of the live item table; 300 where a row is missing.
void setCmdTimeoutsFromConfig();

}  // namespace watch_ps
