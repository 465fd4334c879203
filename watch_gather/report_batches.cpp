/*
 * Builds the command lines of the three report batch files from a component record or a start time
 * and an address, and runs each one only after every argument passes the archive-word check.
 * runLogged combines that check, the run and an ERROR line that carries the shown command and the
 * exit status. moveExecLogToReport does the same check and run but writes no line. A refused word
 * returns 1 before any process starts.
 */
#include "watch_gather/report_batches.h"

#include "common/command_runner.h"
#include "common/log.h"
#include "watch_gather/archive_words.h"

namespace gather {

namespace {

// Every argument must pass the archive-word rule (stricter than the
// runner's batch-word check: no path separators, no "." or "..", since the
// batch files build folder names from them).
bool acceptArguments(const char* step, const plat::Command& command) {
  // This names the argument in the refusal message. The first three positions get ordinals, and
  // any later position is "an argument".
  static constexpr const char* kWhat[] = {"the first argument", "the second argument", "the third argument"};
  for (std::size_t i = 0; i < command.args.size(); ++i) {
    const char* what = i < 3 ? kWhat[i] : "an argument";
    if (!acceptArchiveWord(step, what, command.args[i])) return false;
  }
  return true;
}

int runLogged(const char* step, const plat::Command& command, const char* failureMessage) {
  if (!acceptArguments(step, command)) return 1;
  const int status = com::execSystemCommandAndWait(command);
  if (status != 0) {
    // Only a nonzero status is logged. The line shows the Windows command line built from the same
    // Command that ran.
    com::writeLog(com::kLogError, std::string(failureMessage) + "(" + plat::windowsCommandLine(command) +
                                      ") status=" + std::to_string(status));
  }
  return status;
}

}  // namespace

plat::Command moveCurrCommand(const com::ComponentInfo& target) {
  // The order is kind, address and guid, as the batch expects them. The address goes in its
  // underscored form, which is the same form the report folder's name uses.
  return plat::Command{kMoveCurrBatch, {kindWord(target.group), underscoredAddress(target.ipAddr), target.guid}};
}

plat::Command execLogMoveCommand(const std::string& startTime, const std::string& ipAddr) {
  return plat::Command{kExecLogMoveBatch, {startTime, underscoredAddress(ipAddr)}};
}

plat::Command reportZipCommand(const std::string& startTime, const com::ComponentInfo& target) {
  return plat::Command{kReportZipBatch, {startTime, kindWord(target.group), underscoredAddress(target.ipAddr)}};
}

int moveCurrToReport(const com::ComponentInfo& target) {
  return runLogged("moveCurrToReport", moveCurrCommand(target),
                   "Move current folder log file to report folder was failed.");
}

int moveExecLogToReport(const std::string& startTime, const std::string& ipAddr) {
  const plat::Command command = execLogMoveCommand(startTime, ipAddr);
  // This checks words as runLogged does but leaves out its failure line, so the caller sees only
  // the status.
  return acceptArguments("moveExecLogToReport", command) ? com::execSystemCommandAndWait(command) : 1;
}

int makeReportZip(const std::string& startTime, const com::ComponentInfo& target) {
  return runLogged("makeReportZip", reportZipCommand(startTime, target),
                   "Compress to make report file at report folder was failed.");
}

}  // namespace gather
