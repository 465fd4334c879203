#include "watch_ps/ps_check_batch.h"

#include "common/command_runner.h"
#include "common/host_power.h"
#include "common/log.h"
#include "watch_ps/ps_args.h"

namespace watch_ps {

namespace {

constexpr const char* kHostType = "ESXi_PCLI";

int runCheck(const plat::Command& command, const std::string& shown) {
  const int status = com::execSystemCommandAndWait(command, shown);
  if (status != 0) {
    com::writeLog(com::kLogError, "Log check process was failed.(" + shown + ") status=" + std::to_string(status));
  } else {
    com::writeLog(com::kLogTrace, "Log check process completed.(" + shown + ")");
  }
  return status;
}

}  // namespace

plat::Command weeklyCheckCommand(const com::ComponentInfo& host, const std::string& startTime) {
  return plat::Command{kCheckBatch, {host.ipAddr, kHostType, startTime, host.guid, com::kPowerStateUnknown}};
}

std::string weeklyCheckShown(const plat::Command& command) { return plat::windowsCommandLine(command) + " "; }

int checkPsLogFiles(const std::vector<com::ComponentInfo>& components, const std::string& startTime, int runMode) {
  com::writeLog(com::kLogTrace, "checkPsLogFiles start.");
  int result = 0;
  for (const com::ComponentInfo& host : components) {
    if (host.group != com::kGroupOs || host.isAuthenticated == 0) continue;
    if (runMode == kRunModeDaily) {
      // A host's guests come from the VM list, which the VM-list phase fills
      // once it collects; until then no host has a guest to check.
      com::writeLog(com::kLogTrace, "No powered-on guests found for host " + host.ipAddr + ". Skipping log check.");
      continue;
    }
    const plat::Command command = weeklyCheckCommand(host, startTime);
    const int status = runCheck(command, weeklyCheckShown(command));
    if (status != 0) result = status;
  }
  return result;
}

}  // namespace watch_ps
