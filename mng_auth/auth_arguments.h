#pragma once
// The command line of QARO_MNG_AUTH: options in any order and any case, each
// "/" and one letter, the values of /I, /U and /P in the argument after them.
#include <ostream>
#include <string>
#include <vector>

namespace mng_auth {

constexpr const char* kUsageLine = "QARO_MNG_AUTH.exe [/?] [/v] [/i <IP> [/u <User> /p <Passwd>] [/y] [/d]]";

struct AuthArguments {
  std::string ipAddress;  // normalised
  std::string user;       // verbatim, UTF-8
  std::string password;   // verbatim, never written anywhere in clear
  bool noConfirm = false;
  bool deleteEntry = false;
  bool listEntries = false;
  bool help = false;
};

// Dotted IPv4 text in its one stored form: four pieces (empty pieces between
// dots dropped), each read like strtol in base 10 (leading blanks, a sign and
// trailing junk allowed) and 0..255, written without leading zeros.
// "010.001.0.9" gives "10.1.0.9"; anything else gives "".
std::string normalizeIpadrs(const std::string& text);

// args: the UTF-8 arguments, the program name first. Returns 0 for an
// accepted invocation (for /? after printing the usage line), else prints the
// usage line and returns 1.
int parseAuthArguments(const std::vector<std::string>& args, AuthArguments& parsed, std::ostream& out);

}  // namespace mng_auth
