#pragma once
// QARO_WATCH_PS from the command line to the exit status: the run log, the
// consent, the configuration and credentials, the management server's list
// of ESXi hosts, the collection phases, the clean-up and the check batch.
#include <string>
#include <vector>

namespace watch_ps {

enum : int {
  kExitSuccess = 0,
  kExitFailure = 1,
};

// commandLine: the UTF-8 arguments, the program name first, as every
// program's run function takes them. 1 at once, before any log, without a
// run word; else the run's status. The run log is closed on return, but workers
// that outlived their wait may still be running: the caller ends the process
// without waiting for them.
int runWatchPs(const std::vector<std::string>& commandLine);

// One whole run in the mode (kRunModeWeekly or kRunModeDaily).
int collectProc(int runMode);

}  // namespace watch_ps
