/*
 * Holds the two command time-outs, which start at 300 seconds, and reloads both from the
 * configuration table. The stores are atomic, so a worker reading on another thread sees a whole
 * value.
 */
#include "watch_ps/cmd_timeouts.h"

#include "common/config_table.h"

namespace watch_ps {

namespace {

constexpr int kDefaultTimeoutSeconds = 300;

}  // namespace

std::atomic<int> gCmdTimeout_PowerCLI{kDefaultTimeoutSeconds};
std::atomic<int> gCmdTimeout_PowerShell{kDefaultTimeoutSeconds};

void setCmdTimeoutsFromConfig() {
  gCmdTimeout_PowerCLI.store(com::configValueByKind(com::kKindTimeoutPc, kDefaultTimeoutSeconds));
  gCmdTimeout_PowerShell.store(com::configValueByKind(com::kKindTimeoutPs, kDefaultTimeoutSeconds));
}

}  // namespace watch_ps
