#pragma once
// QARO_MNG_AUTH: adds, overwrites, deletes and lists the entries of the
// credential file, one operation per run, under the AUTHTXT semaphore.
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace mng_auth {

// The whole run: args are the UTF-8 arguments (program name first), in
// answers the confirmation questions, out takes every message. Changes the
// working directory to QARO_WATCH_PATH_MG. Returns the exit code.
int runMngAuth(const std::vector<std::string>& args, std::istream& in, std::ostream& out);

}  // namespace mng_auth
