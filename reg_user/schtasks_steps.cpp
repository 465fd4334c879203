/*
 * Runs SCHTASKS for each step of the account update and turns its combined output into a result by
 * searching for the error and warning markers. updateTaskAccount calls getTaskStartTime,
 * changeTaskAccount and createDailyTask in that order, passing the start time from the first to
 * the third. Each step prints its message to out before returning its nonzero code, except a
 * failed create, which prints nothing.
 */
#include "reg_user/schtasks_steps.h"

#include <vector>

#include "common/command_runner.h"
#include "plat/system_dir.h"
#include "reg_user/exit_codes.h"
#include "reg_user/messages.h"
#include "reg_user/task_output.h"

namespace reg_user {

namespace {

// Runs SCHTASKS with the arguments; false when it could not be started or
// its output not read. Its exit status says nothing the markers do not.
bool runSchtasks(const std::string& schtasks, std::vector<std::string> args, std::string& output) {
  // An empty path, which systemSchtasks returns when the system directory is unknown, counts as
  // not started.
  if (schtasks.empty()) return false;
  // Any result but -1 counts as a run, whatever SCHTASKS exited with.
  return com::pipeCommandProcessCombined(plat::Command{schtasks, std::move(args)}, output) != -1;
}

}  // namespace

std::string systemSchtasks() {
  std::string directory;
  if (!plat::systemDirectory(directory)) return std::string();
  return directory + "\\schtasks.exe";
}

int getTaskStartTime(const std::string& schtasks, std::string& startTime, std::ostream& out) {
  std::string output;
  // /V with LIST gives one labelled line per field, which extractStartTime searches for the start
  // time.
  if (!runSchtasks(schtasks, {"/Query", "/V", "/FO", "LIST", "/TN", kTaskPath}, output)) return kExitFailure;
  if (holdsMarker(output, kErrorMarker)) {
    out << kTaskMissing << '\n';
    return kExitTaskMissing;
  }
  // A missing or malformed start time stops the run before the account is touched.
  return extractStartTime(output, startTime) == 0 ? 0 : kExitFailure;
}

int changeTaskAccount(const std::string& schtasks, const UserArguments& account, std::ostream& out) {
  std::string query;
  // A task removed since the detailed query is reported here as missing, not as a refused change.
  if (!runSchtasks(schtasks, {"/Query", "/TN", kTaskPath}, query)) return kExitFailure;
  if (holdsMarker(query, kErrorMarker)) {
    out << kTaskMissing << '\n';
    return kExitTaskMissing;
  }
  std::string change;
  if (!runSchtasks(schtasks, {"/Change", "/TN", kTaskPath, "/RU", account.user, "/RP", account.password}, change)) {
    return kExitFailure;
  }
  if (holdsMarker(change, kErrorMarker)) {
    out << kChangeRefused << '\n';
    return kExitChangeRefused;
  }
  return 0;
}

int createDailyTask(const std::string& schtasks, const UserArguments& account, const std::string& startTime,
                    std::ostream& out) {
  std::string output;
  const std::vector<std::string> args = {"/Create", "/F",          "/SC", "DAILY",          "/RL", "HIGHEST",
                                         "/TR",     kTaskAction,   "/TN", kTaskPath,        "/RU", account.user,
                                         "/RP",     account.password, "/ST", startTime};
  if (!runSchtasks(schtasks, args, output)) return kExitFailure;
  // An error from the create step returns kExitFailure with no message.
  if (holdsMarker(output, kErrorMarker)) return kExitFailure;
  if (holdsMarker(output, kWarningMarker)) {
    out << kNotAdministrator << '\n';
    return kExitNotAdministrator;
  }
  return 0;
}

}  // namespace reg_user
