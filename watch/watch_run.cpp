#include "watch/watch_run.h"

#include "common/ascii_case.h"
#include "common/config_file.h"
#include "common/agreement.h"
#include "common/log.h"
#include "common/run_timestamp.h"
#include "common/mgr_location.h"
#include "common/prune.h"
#include "common/rest_records.h"
#include "common/rest_session.h"
#include "plat/admin.h"
#include "plat/environment.h"
#include "watch/collect_threads.h"
#include "watch/temp_handover.h"
#include "watch/temp_prune.h"
#include "watch/usage_text.h"
#include "watch/watch_args.h"

namespace watch {

namespace {

void openRunLogFor(const std::vector<std::string>& args) {
  for (const std::string& path : runLogCandidates(args)) {
    // The level file is read before every attempt, the fallback's too.
    com::readLogConfig();
    if (com::openRunLog(path)) return;
  }
}

int firstNonZero(std::initializer_list<int> statuses) {
  for (const int status : statuses) {
    if (status != 0) return status;
  }
  return 0;
}

// From the configuration read to the hand-over. Returns the run's status.
int collect(int collectMode) {
  const char* const startTime = com::takeRunTimestamp();
  com::writeLog(com::kLogInfo, "Start Log Collect.");

  const int configStatus = com::readConfigFile(com::kConfigModeCollect);
  std::vector<std::string> registered;
  const int status = com::locatePlaxorSm(registered);
  if (status != 0) return status;
  if (com::loginPlaxorSm() != 0) return 1;
  std::vector<com::ComponentInfo> targets;
  // The session is left to expire: a list that failed gives nothing to log out from.
  if (com::getPlaxorSmComponents(registered, targets) != 0) return 1;

  std::vector<com::CollectThreadHandle> workers = launchCollectThreads(startTime, targets, collectMode);
  const int rawStatus = com::checkLogRawSize();
  const int currStatus = com::checkCurrLogSize();
  const int tempStatus = checkAndDeleteTempLogFile();
  waitCollectThreads(workers, collectMode);
  com::logoutPlaxorSm();
  const int handOverStatus = moveTempToCurr(startTime);
  return firstNonZero({configStatus, rawStatus, currStatus, tempStatus, handOverStatus});
}

int dispatch(const std::vector<std::string>& args, std::ostream& console) {
  if (args.size() != 1) {
    // The count the C runtime gives main, the program name included.
    com::writeLog(com::kLogWarn, "The number of parameters is invalid. argc=" + std::to_string(args.size() + 1));
    return kExitInvalidArguments;
  }
  const std::string word = com::upperAscii(args[0]);
  int collectMode = 0;
  switch (runWordOf(word)) {
    case RunWord::Help:
      // The usage text brings its own CR LF and code page 932 bytes; the
      // check report keeps the console's text mode.
      plat::setStdoutBinary();
      printUsage(console);
      return kExitSuccess;
    case RunWord::CheckConfig:
      return com::readConfigFile(com::kConfigModeCheck, console);
    case RunWord::Hourly:
      collectMode = kModeHourly;
      break;
    case RunWord::Weekly:
      collectMode = kModeWeekly;
      break;
    case RunWord::Invalid:
      com::writeLog(com::kLogWarn, "parameters is invalid. strArg=" + word);
      return kExitInvalidArguments;
  }
  if (!plat::isUserAdmin()) {
    com::writeLog(com::kLogWarn, "Run as non-Administratorive priv.");
    return kExitNotAdministrator;
  }
  if (!com::hasAgreement()) {
    com::writeLog(com::kLogInfo, "Log collect don't agreed.");
    return kExitSuccess;
  }
  return collect(collectMode);
}

}  // namespace

int runWatch(const std::vector<std::string>& commandLine, std::ostream& console) {
  const std::vector<std::string> args(commandLine.begin() + (commandLine.empty() ? 0 : 1), commandLine.end());
  openRunLogFor(args);
  const int status = dispatch(args, console);
  com::writeLog(com::kLogInfo, "Terminate Log Collect status=" + std::to_string(status) + ".");
  com::closeRunLog();
  return status;
}

}  // namespace watch
