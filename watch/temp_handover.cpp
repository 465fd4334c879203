/*
 * Hands each temp subdirectory to the installation's batch file together with the run's start
 * time. moveTempToCurr lists temp, then runs one command per subdirectory, logging a failed run
 * without stopping the loop.
 */
#include "watch/temp_handover.h"

#include <vector>

#include "common/command_runner.h"
#include "common/log.h"
#include "common/temp_listing.h"

namespace watch {

plat::Command handOverCommand(const std::string& subdir, const std::string& startTime) {
  return plat::Command{kHandOverBatch, {subdir, startTime}};
}

int moveTempToCurr(const std::string& startTime) {
  std::vector<std::string> subdirs;
  // A nonzero listing status does not skip the loop over whatever subdirs holds; any batch run
  // that follows replaces it.
  int result = com::listTempSubdirs(subdirs);
  for (const std::string& subdir : subdirs) {
    const plat::Command command = handOverCommand(subdir, startTime);
    result = com::execSystemCommandAndWait(command);
    if (result != 0) {
      com::writeLog(com::kLogError, "Move temp folder log file to curr folder was failed.(" +
                                        plat::windowsCommandLine(command) + ") status=" + std::to_string(result));
    }
  }
  return result;
}

}  // namespace watch
