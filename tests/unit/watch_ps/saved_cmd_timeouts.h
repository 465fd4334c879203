#pragma once
// Puts the command time-outs back when a test ends. They are process-wide:
// a test that left max_timeout_ps at 0 made every later PowerShell command
// of the test program time out at once, unless it ended within one check.
#include "watch_ps/cmd_timeouts.h"

namespace qaro_test {

class SavedCmdTimeouts {
 public:
  SavedCmdTimeouts()
      : powerCli_(watch_ps::gCmdTimeout_PowerCLI.load()), powerShell_(watch_ps::gCmdTimeout_PowerShell.load()) {}
  ~SavedCmdTimeouts() {
    watch_ps::gCmdTimeout_PowerCLI = powerCli_;
    watch_ps::gCmdTimeout_PowerShell = powerShell_;
  }
  SavedCmdTimeouts(const SavedCmdTimeouts&) = delete;
  SavedCmdTimeouts& operator=(const SavedCmdTimeouts&) = delete;

 private:
  int powerCli_;
  int powerShell_;
};

}  // namespace qaro_test
