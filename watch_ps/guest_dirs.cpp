/*
 * Empties the guest side of temp: for each host folder listed under temp, it deletes the ".dat"
 * files below it and then removes every subfolder, leaving the files that lie directly in the host
 * folder.
 */
#include "watch_ps/guest_dirs.h"

#include <cstddef>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/prune.h"
#include "common/remove_tree.h"
#include "common/temp_listing.h"
#include "watch_ps/func_log.h"

namespace watch_ps {

namespace {

std::string hostDir(const std::string& host) { return std::string(com::kTempDir) + "\\" + host; }

}  // namespace

int rmdirTempGuestDir() {
  const char* const kFunction = "rmdirTempGuestDir";
  const std::string runnerError = "  execSystemCommandAndWait() error. cmd = ";
  writeFuncLog(com::kLogTrace, kFunction, " start.");
  std::vector<std::string> hosts;
  if (com::listTempSubdirs(hosts) != 0) {
    writeFuncLog(com::kLogError, kFunction, "  getAllsubDir() error.(host dir)");
    return 1;
  }
  for (const std::string& host : hosts) {
    std::size_t deleted = 0;
    // A failed ".dat" deletion is only logged, and the guest folders of that host are still
    // removed.
    if (com::deleteMatchingFiles(hostDir(host), "*.dat", deleted) != 0) {
      writeFuncLog(com::kLogError, kFunction, runnerError + "del /F /S /Q " + hostDir(host) + "\\*.dat >nul 2>&1");
    }
    std::vector<std::string> guests;
    if (com::getAllsubDir(hostDir(host) + "\\*", guests) != 0) {
      writeFuncLog(com::kLogError, kFunction, "  getAllsubDir() error.(guest dir)");
      return 1;
    }
    for (const std::string& guest : guests) {
      const std::string guestDir = hostDir(host) + "\\" + guest;
      // The first guest folder that cannot be removed returns 1 at once, so later guests and later
      // hosts keep their folders.
      if (com::removeDirectoryTree(guestDir) != 0) {
        writeFuncLog(com::kLogError, kFunction, runnerError + "rmdir /S /Q " + guestDir + " >nul 2>&1");
        return 1;
      }
    }
  }
  writeFuncLog(com::kLogTrace, kFunction, " end.");
  return 0;
}

}  // namespace watch_ps
