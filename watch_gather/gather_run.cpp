#include "watch_gather/gather_run.h"

#include "common/agreement.h"
#include "common/config_file.h"
#include "common/esxi_setting.h"
#include "common/log.h"
#include "common/mgr_location.h"
#include "common/prune.h"
#include "common/rest_session.h"
#include "common/run_timestamp.h"
#include "common/usage_output.h"
#include "plat/admin.h"
#include "watch_gather/gather_usage.h"
#include "watch_gather/report_archive.h"
#include "watch_gather/report_batches.h"

namespace gather {

namespace {

// The level file is read before every opening, the reopening after the run
// log's move too, so a level changed meanwhile takes effect there.
void openGatherLog() {
  com::readLogConfig();
  com::openRunLog(kRunLogPath);
}

// Steps 14 on: every step runs whatever the earlier ones returned; any
// failure makes the run's status 2.
int packageReport(const GatherSteps& steps, const com::ComponentInfo& target, const std::string& startTime) {
  int status = kExitSuccess;
  const auto note = [&status](int result) {
    if (result != 0) status = kExitFailure;
  };
  note(steps.pruneRawdata());
  note(steps.moveReportToRawdata(target.ipAddr, target.guid));
  note(steps.deleteReportFiles(target.ipAddr));
  note(steps.moveCurrToReport(target));

  // The batch file moves the run log itself away: it must be closed
  // meanwhile, and the lines after the move start a new run log.
  com::closeRunLog();
  const int logMoveStatus = steps.moveExecLogToReport(startTime, target.ipAddr);
  openGatherLog();
  if (logMoveStatus != 0) {
    status = kExitFailure;
    com::writeLog(com::kLogError,
                  "Move my execute log file to report folder was failed. status=" + std::to_string(logMoveStatus));
  }
  note(steps.makeReportZip(startTime, target));
  return status;
}

// From the configuration read to the logout. Returns the run's status.
int gatherReport(const GatherSteps& steps, const std::string& ipAddr) {
  const std::string startTime = com::takeRunTimestamp();
  com::writeLog(com::kLogInfo, "Start long term log collection process.");

  const int configStatus = steps.readConfig();
  if (configStatus != 0) {
    com::writeLog(com::kLogWarn, "Error detect at analyze config file.  Status=" + std::to_string(configStatus));
  }
  std::string installPath;
  if (steps.installPath(installPath) != 0) return kExitFailure;
  if (steps.portNumber(installPath + com::kServerXmlRelativePath) != 0) return kExitFailure;
  if (steps.login() != 0) return kExitFailure;

  // The list is asked for the one address: only components managing it
  // come back, and the first of them is the target.
  std::vector<com::ComponentInfo> records;
  if (steps.components({ipAddr}, records) != 0) {
    steps.logout();
    return kExitFailure;
  }
  if (records.empty() || steps.checkSetting(records.front()) == 0) {
    com::writeLog(com::kLogError, "Specified IP address is not ESXi server on PLAXOR/SM. IP address = " + ipAddr);
    steps.logout();
    return kExitFailure;
  }
  const int status = packageReport(steps, records.front(), startTime);
  steps.logout();
  return status;
}

int dispatch(const std::vector<std::string>& args, std::ostream& console, const GatherSteps& steps) {
  if (hasHelpWord(args)) {
    com::printUsageBytes(console, usageText());
    return kExitSuccess;
  }
  if (args.empty()) {
    com::writeLog(com::kLogWarn, "No IPAdress is specified!!");
    return kExitNoAddressOrNotAdmin;
  }
  const std::string ipAddr = args.front();
  if (!steps.isAdmin()) {
    com::writeLog(com::kLogWarn, "GATHER command terminates privilege error!!");
    return kExitNoAddressOrNotAdmin;
  }
  if (!steps.hasAgreement()) {
    com::writeLog(com::kLogInfo, "Log collect don't agreed.");
    return kExitSuccess;
  }
  return gatherReport(steps, ipAddr);
}

}  // namespace

GatherSteps realGatherSteps() {
  GatherSteps steps;
  steps.isAdmin = plat::isUserAdmin;
  steps.hasAgreement = com::hasAgreement;
  steps.readConfig = [] { return com::readConfigFile(com::kConfigModeCollect); };
  steps.installPath = com::getPlaxorSmInstallPath;
  steps.portNumber = com::getPlaxorSmPortNumber;
  steps.login = com::loginPlaxorSm;
  steps.components = com::getPlaxorSmComponents;
  steps.checkSetting = com::checkEsxiSetting;
  steps.pruneRawdata = [] { return com::checkLogRawSize(); };
  steps.moveReportToRawdata = moveReportToRawdata;
  steps.deleteReportFiles = deleteReportFiles;
  steps.moveCurrToReport = moveCurrToReport;
  steps.moveExecLogToReport = moveExecLogToReport;
  steps.makeReportZip = makeReportZip;
  steps.logout = com::logoutPlaxorSm;
  return steps;
}

int runGather(const std::vector<std::string>& commandLine, std::ostream& console, const GatherSteps& steps) {
  const std::vector<std::string> args(commandLine.begin() + (commandLine.empty() ? 0 : 1), commandLine.end());
  openGatherLog();
  const int status = dispatch(args, console, steps);
  com::writeLog(com::kLogInfo, "End long term log collection process.");
  com::closeRunLog();
  return status;
}

}  // namespace gather
