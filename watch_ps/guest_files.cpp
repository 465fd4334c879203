/*
 * Does the local file work of the copy-back: moving files between work folders by wildcard, and
 * clearing a guest's work files and a host folder's archives. Log lines carry the system command
 * for each step, while the work itself is done by platform and common calls.
 */
#include "watch_ps/guest_files.h"

#include <cstddef>
#include <vector>

#include "common/log.h"
#include "common/prune.h"
#include "common/safe_word.h"
#include "common/wildcard.h"
#include "plat/errors.h"
#include "plat/fs.h"
#include "watch_ps/func_log.h"
#include "watch_ps/guest_markers.h"
#include "watch_ps/thread_text.h"

namespace watch_ps {

int moveMatchingFiles(const std::string& fromDir, const std::string& wildcard, const std::string& toDir) {
  std::vector<plat::DirEntry> entries;
  // A listing failure returns its own code before anything moves.
  if (const int listed = plat::listDirectory(fromDir, entries)) return listed;
  int moved = 0;
  for (const plat::DirEntry& entry : entries) {
    if (entry.isDirectory || !com::matchWildcard(wildcard, entry.name)) continue;
    // Moves are not undone: with three matches where the second fails, the first stays in toDir
    // and the error is returned.
    if (const int error = plat::moveFile(fromDir + "\\" + entry.name, toDir + "\\" + entry.name)) return error;
    ++moved;
  }
  // An empty or unmatched folder is reported as file-not-found, so a caller's move of an archive
  // that never arrived fails.
  return moved == 0 ? plat::kErrorFileNotFound : 0;
}

int delTempLog(const std::string& hostGuid, const std::string& guestGuid) {
  const char* const kFunction = "delTempLog";
  writeFuncLog(com::kLogTrace, kFunction,
               threadIdText() + " hostGuid = " + hostGuid + ",guestGuid = " + guestGuid + " start.");
  // An unsafe host guid skips every deletion, yet the function still returns 0.
  if (com::isSafeArchiveWord(hostGuid)) {
    const std::string hostDir = hostWorkDir(hostGuid);
    std::size_t deleted = 0;
    if (isSafeNamePiece(guestGuid)) {
      const std::string guestDir = guestWorkDir(hostGuid, guestGuid);
      const std::string command = "del /F /S /Q " + guestDir + "\\*.* >nul 2>&1";
      writeFuncLog(com::kLogDebug, kFunction, " strCmd = [" + command + "]");
      if (const int status = com::deleteMatchingFiles(guestDir, "*.*", deleted)) {
        writeFuncLog(com::kLogWarn, kFunction,
                     " All file in curr-hostGuid-guestGuid folder deletion was failed.(" + command +
                         ") status=" + std::to_string(status));
      }
    }
    const std::string command = "del /F /S /Q " + hostDir + "\\*.zip >nul 2>&1";
    writeFuncLog(com::kLogDebug, kFunction, " strCmd = [" + command + "]");
    // The archives go even when clearing the guest folder failed.
    if (const int status = com::deleteMatchingFiles(hostDir, "*.zip", deleted)) {
      writeFuncLog(
          com::kLogWarn, kFunction,
          " All file in curr-hostGuid folder deletion was failed.(" + command + ") status=" + std::to_string(status));
    }
  }
  writeFuncLog(com::kLogTrace, kFunction, threadIdText() + " end.");
  return 0;
}

}  // namespace watch_ps
