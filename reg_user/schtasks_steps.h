#pragma once
// The three steps that give the daily collection task its new account, each
// one or two runs of SCHTASKS judged by the markers in its output.
//
// SCHTASKS is started directly, never through cmd: the user name, the
// password and the start time each reach it as one literal argument (no
// character in them can end the argument, start another command or be
// expanded), and the task action keeps its %QARO_WATCH_PATH_MG% for Task
// Scheduler to expand when the task runs. Standard error is captured with
// standard output, and SCHTASKS reads end of file on standard input, so a
// password question (/RP *) fails at once instead of waiting.
#include <ostream>
#include <string>

#include "reg_user/user_arguments.h"

namespace reg_user {

constexpr const char* kTaskPath = "QAROMG\\LogCollectDAILY";
// The task runs the start batch of the installation that the variable names
// when the task starts; the quotes keep a path with blanks one word.
constexpr const char* kTaskAction = "\"%QARO_WATCH_PATH_MG%QARO_START_DAILY.bat\"";

// SCHTASKS by its full path in the system directory, never one found in the
// working directory or on PATH: it receives an administrator's password.
// Empty when the system directory is unknown (every step then fails).
std::string systemSchtasks();

// The detailed query and the start time from it: 0, kExitTaskMissing (with
// its message) or kExitFailure.
int getTaskStartTime(const std::string& schtasks, std::string& startTime, std::ostream& out);

// The short query, then the change of the run-as account: 0,
// kExitTaskMissing, kExitChangeRefused (each with its message) or
// kExitFailure.
int changeTaskAccount(const std::string& schtasks, const UserArguments& account, std::ostream& out);

// Re-creates the task, daily at startTime with the highest run level under
// the account: 0, kExitNotAdministrator (with its message) or kExitFailure.
int createDailyTask(const std::string& schtasks, const UserArguments& account, const std::string& startTime,
                    std::ostream& out);

}  // namespace reg_user
