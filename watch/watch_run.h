#pragma once
// QARO_WATCH from the command line to the exit status: the run log, the
// start-up checks, and the collection sequence of an HOURLY or WEEKLY run.
#include <ostream>
#include <string>
#include <vector>

namespace watch {

enum : int {
  kExitSuccess = 0,
  kExitInvalidArguments = 1,
  kExitNotAdministrator = 10,
};

// commandLine: the UTF-8 arguments, the program name first, as every
// program's run function takes them. console receives the HELP text and the
// CHKCFG report and must take bytes unchanged. The run log is closed on
// return, but workers that outlived the wait may still be running: the
// caller ends the process without waiting for them.
int runWatch(const std::vector<std::string>& commandLine, std::ostream& console);

}  // namespace watch
