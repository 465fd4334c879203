/*
 * Runs the whole update: parses the arguments, then reads the task's start time, changes its
 * account and re-creates it, stopping at the first nonzero step result, which becomes the exit
 * code.
 */
#include "reg_user/reg_user.h"

#include "reg_user/exit_codes.h"
#include "reg_user/messages.h"
#include "reg_user/schtasks_steps.h"
#include "reg_user/user_arguments.h"

namespace reg_user {

int updateTaskAccount(const std::vector<std::string>& args, const std::string& schtasks, std::ostream& out) {
  UserArguments account;
  const int parsed = parseUserArguments(args, account, out);
  // A shown usage line counts as a successful run.
  if (parsed == kParseUsageShown) return kExitOk;
  if (parsed != 0) return parsed;

  std::string startTime;
  int status = getTaskStartTime(schtasks, startTime, out);
  if (status == 0) status = changeTaskAccount(schtasks, account, out);
  if (status == 0) status = createDailyTask(schtasks, account, startTime, out);
  if (status == 0) out << kUpdateSucceeded << '\n';
  return status;
}

}  // namespace reg_user
