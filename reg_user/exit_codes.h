#pragma once
// Exit codes of QARO_REG_USER, and the step results that become them.

namespace reg_user {

constexpr int kExitOk = 0;
constexpr int kExitInvalidArguments = 1;
constexpr int kExitNotAdministrator = 2;    // the create step's output holds the warning marker
constexpr int kExitTaskMissing = 100;       // a query's output holds the error marker
constexpr int kExitChangeRefused = 101;     // the account change's output holds the error marker
constexpr int kExitFailure = 200;           // no SCHTASKS run, no start time, or a failed create; no message

// parseUserArguments: the usage line was asked for and printed (exit 0).
constexpr int kParseUsageShown = -1;

}  // namespace reg_user
