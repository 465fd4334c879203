#pragma once
// QARO_REG_USER: sets the account under which the daily guest collection
// task runs, through SCHTASKS. Keeps no run log; every message goes to out.
#include <ostream>
#include <string>
#include <vector>

namespace reg_user {

// The whole run: args are the UTF-8 arguments (program name first);
// schtasks is the SCHTASKS to run (systemSchtasks() in the program, a
// stand-in in tests). Returns the exit code.
int updateTaskAccount(const std::vector<std::string>& args, const std::string& schtasks, std::ostream& out);

}  // namespace reg_user
