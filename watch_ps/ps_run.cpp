#include "watch_ps/ps_run.h"

#include <nlohmann/json.hpp>

#include "common/agreement.h"
#include "common/collect_threads.h"
#include "common/config_file.h"
#include "common/config_table.h"
#include "common/log.h"
#include "common/mgr_location.h"
#include "common/prune.h"
#include "common/rest_records.h"
#include "common/rest_session.h"
#include "common/run_timestamp.h"
#include "watch_ps/auth_info.h"
#include "watch_ps/collect_phases.h"
#include "watch_ps/esxi_manage.h"
#include "watch_ps/func_log.h"
#include "watch_ps/guest_dirs.h"
#include "watch_ps/prog_identity.h"
#include "watch_ps/ps_args.h"
#include "watch_ps/ps_check_batch.h"
#include "watch_ps/ps_threads.h"

namespace watch_ps {

namespace {

void openRunLog(int runMode) {
  com::readLogConfig();
  if (!com::openRunLog(runLogOf(runMode))) com::writeLog(com::kLogError, "Running Logfile init faild.");
}

// The pruning the main thread does while a phase's workers run: rawdata (with
// report counted), then curr. The first non-zero status of the two.
int pruneWhileCollecting() {
  const int rawStatus = com::checkLogRawSize();
  const int currStatus = com::checkCurrLogSize();
  return rawStatus != 0 ? rawStatus : currStatus;
}

// One phase over the collected hosts; returns the pruning's status.
int runPhase(const char* startTime, const std::vector<com::ComponentInfo>& hosts, const nlohmann::json& authInfo,
             int collectMode) {
  std::vector<com::CollectThreadHandle> handles;
  startCollectThread(handles, startTime, hosts, authInfo, collectMode);
  const int status = pruneWhileCollecting();
  waitPsCollectThread(handles);
  return status;
}

// Registered addresses, PLAXOR/SM's path and port, login, list, the settings
// checks and the logout: the hosts PLAXOR/SM manages, with their groups.
int listManagedHosts(std::vector<com::ComponentInfo>& hosts) {
  std::vector<std::string> registered;
  int status = com::locatePlaxorSm(registered);
  if (status != 0) return status;
  status = com::loginPlaxorSm();
  if (status != 0) return status;
  status = com::getPlaxorSmComponents(registered, hosts);
  if (status == 0) checkEsxiManage(hosts);
  // The session serves only the list and the settings checks.
  com::logoutPlaxorSm();
  return status;
}

// The phases of the mode, the clean-up after the guests and the check batch.
int collectPhases(int runMode, const char* startTime, const std::vector<com::ComponentInfo>& hosts,
                  const nlohmann::json& authInfo) {
  int status = 0;
  if (runMode == kRunModeWeekly) {
    status = runPhase(startTime, hosts, authInfo, kModeHostInfo);
  } else {
    status = generateCollectProgGuid(gModGuid);
    if (status != 0) return status;
    writeFuncLog(com::kLogInfo, "collectProc", " Log Collect Program GUID(gModGuid): " + gModGuid);
    status = runPhase(startTime, hosts, authInfo, kModeVmList);
    const int guestStatus = runPhase(startTime, hosts, authInfo, kModeGuests);
    if (status == 0) status = guestStatus;
    const int removeStatus = rmdirTempGuestDir();
    if (status == 0) status = removeStatus;
  }
  checkPsLogFiles(hosts, startTime, runMode, authInfo);
  return status;
}

int collect(int runMode) {
  const char* const startTime = com::takeRunTimestamp();
  com::writeLog(com::kLogInfo, "Start Log Collect. mode = " + std::to_string(runMode));
  if (!com::hasAgreement()) {
    com::writeLog(com::kLogInfo, "Log collect don't agreed.");
    return kExitFailure;
  }
  const int configStatus = com::readConfigFile(com::kConfigModeCollect);
  if (!com::gStartCollection) {
    com::writeLog(com::kLogInfo, "Config Setting (start_collection) is OFF.");
    return configStatus;
  }
  nlohmann::json authInfo;
  int status = readEsxiAuthFile(authInfo);
  if (status != 0) return status;
  std::vector<com::ComponentInfo> hosts;
  status = listManagedHosts(hosts);
  if (status != 0) return status;
  if (excludeEsxiIpAddr(authInfo, hosts) != 0) return kExitFailure;
  return collectPhases(runMode, startTime, hosts, authInfo);
}

}  // namespace

int collectProc(int runMode) {
  openRunLog(runMode);
  const int status = collect(runMode);
  com::writeLog(com::kLogInfo, "Terminate Log Collect status=" + std::to_string(status) + ".");
  com::closeRunLog();
  return status;
}

int runWatchPs(const std::vector<std::string>& commandLine) {
  const std::vector<std::string> args(commandLine.begin() + (commandLine.empty() ? 0 : 1), commandLine.end());
  const int runMode = runModeOf(args);
  if (runMode == kRunModeNone) return kExitFailure;
  return collectProc(runMode);
}

}  // namespace watch_ps
