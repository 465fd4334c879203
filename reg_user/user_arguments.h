#pragma once
// The command line of QARO_REG_USER: /U with the run-as user, /P with its
// password, or /? for the usage line. Option words in any case; anything
// else is passed over.
#include <ostream>
#include <string>
#include <vector>

namespace reg_user {

struct UserArguments {
  std::string user;      // verbatim, UTF-8; empty when not given
  std::string password;  // verbatim; never printed
};

// args: the UTF-8 arguments, the program name first. Returns 0 to go on;
// kParseUsageShown after printing the usage line for a /? anywhere (also in
// the place of a value); kExitInvalidArguments after "Invalid arguments."
// and the usage line for fewer than four arguments, an option without a
// value, or a user or password given twice.
int parseUserArguments(const std::vector<std::string>& args, UserArguments& parsed, std::ostream& out);

}  // namespace reg_user
