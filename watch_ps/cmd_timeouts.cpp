#include "watch_ps/cmd_timeouts.h"

#include "common/config_table.h"

namespace watch_ps {

namespace {

constexpr int kDefaultTimeoutSeconds = 300;

int rowValue(int kind) {
  const com::ConfigItem* row = com::findConfigRowByKind(kind);
  return row != nullptr ? row->value : kDefaultTimeoutSeconds;
}

}  // namespace

std::atomic<int> gCmdTimeout_PowerCLI{kDefaultTimeoutSeconds};
std::atomic<int> gCmdTimeout_PowerShell{kDefaultTimeoutSeconds};

void setCmdTimeoutsFromConfig() {
  gCmdTimeout_PowerCLI.store(rowValue(com::kKindTimeoutPc));
  gCmdTimeout_PowerShell.store(rowValue(com::kKindTimeoutPs));
}

}  // namespace watch_ps
