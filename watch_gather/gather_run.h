#pragma once
// QARO_WATCH_GATHER from the command line to the exit status: the run log,
// the start-up checks, the management server's confirmation that the address
// is one of its ESXi servers, and the archive steps in their order.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/rest_records.h"

namespace gather {

enum : int {
  kExitSuccess = 0,
  kExitFailure = 2,
  kExitNoAddressOrNotAdmin = 10,
};

constexpr const char* kRunLogPath = "log\\QARO-GATHER-EXEC.log";

// The steps the run is made of, so that tests can follow its order and
// statuses without a management server; realGatherSteps() are the program's.
struct GatherSteps {
  std::function<bool()> isAdmin;
  std::function<bool()> hasAgreement;
  std::function<int()> readConfig;
  std::function<int(std::string&)> installPath;
  std::function<int(const std::string&)> portNumber;
  std::function<int()> login;
  std::function<int(const std::vector<std::string>&, std::vector<com::ComponentInfo>&)> components;
  std::function<int(com::ComponentInfo&)> checkSetting;
  std::function<int()> pruneRawdata;
  std::function<int(const std::string&, const std::string&)> moveReportToRawdata;
  std::function<int(const std::string&)> deleteReportFiles;
  std::function<int(const com::ComponentInfo&)> moveCurrToReport;
  std::function<int(const std::string&, const std::string&)> moveExecLogToReport;
  std::function<int(const std::string&, const com::ComponentInfo&)> makeReportZip;
  std::function<void()> logout;
};

GatherSteps realGatherSteps();

// commandLine: the UTF-8 arguments, the program name first, as every
// program's run function takes them. console receives the HELP text and must
// take bytes unchanged. The run log is closed on return.
int runGather(const std::vector<std::string>& commandLine, std::ostream& console, const GatherSteps& steps);

}  // namespace gather
