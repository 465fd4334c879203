/*
 * Fetches a guest's log archive into temp\<host guid> and then into curr\<host guid>, keeping
 * marker files that book what was collected. rmtCopyFile makes the host and guest temp folders,
 * calls delTempLog, runs the copy script and books the result through isCollectedGuestOsLogfile.
 * An archive already collected returns kCopyCollectedBefore and its copy is deleted.
 * getGuestOsLogFile moves the booked archive into curr and only then replaces the date marker and
 * removes the failed marker. Failures after the folders exist call makeUncollectGuestOsLogfile.
 */
#include "watch_ps/guest_copy_back.h"

#include <cstddef>

#include "common/log.h"
#include "common/prune.h"
#include "watch_ps/dir_helpers.h"
#include "watch_ps/func_log.h"
#include "watch_ps/guest_command.h"
#include "watch_ps/guest_files.h"
#include "watch_ps/guest_markers.h"
#include "watch_ps/prog_identity.h"
#include "watch_ps/thread_text.h"

namespace watch_ps {

namespace {

// This is passed to runGuestScript as the retry count, and rmtCmdExec decides what the value
// means.
constexpr int kDefaultRetries = -1;

std::string hostLine(const com::ComponentInfo& host, const char* what) {
  return threadIdText() + " ipadrs = " + host.ipAddr + what;
}

// The copy session, its values as literals, into temp\<host>\<guest>\.
int copyIntoTemp(const com::ComponentInfo& host, const std::string& guestGuid, const std::string& installPath,
                 const nlohmann::json& entry) {
  const char* const kFunction = "rmtCopyFile";
  GuestCredential credential;
  // A malformed entry ends the copy with 1 before any command runs.
  if (!readGuestCredential(kFunction, entry, credential)) return 1;
  com::PsScript script = credentialScript(credential, kCopyScript);
  // installPath is joined directly to "report\", so it must already end with a separator. Both
  // paths end in a backslash.
  script.literal("%report%", installPath + "report\\")
      .literal("%destination%", guestWorkDir(host.guid, guestGuid) + "\\");
  const GuestStepTexts texts{kFunction,
                             "  rmtCmdExec() error!! strCmd: ", "  checkPowerShellErr() error!! strCmdResult: "};
  std::string output;
  return runGuestScript(texts, host, credential, script, kDefaultRetries, output);
}

// The copied archive booked and moved up into temp\<host>; 0, 3 or a failure.
int bookCopiedArchive(const com::ComponentInfo& host, const std::string& guestGuid, CopiedArchive& copied) {
  const char* const kFunction = "rmtCopyFile";
  bool collected = false;
  std::string newFile;
  // collected tells whether the new archive's date was already booked. The dates and the file name
  // are logged whatever the status.
  const int status = isCollectedGuestOsLogfile(host, guestGuid, collected, copied.newDate, newFile, copied.prevDate);
  writeFuncLog(com::kLogDebug, kFunction, " strNowGetDatetime = [" + copied.newDate + "]");
  writeFuncLog(com::kLogDebug, kFunction, " strNowGetGuestLogFile = [" + newFile + "]");
  writeFuncLog(com::kLogDebug, kFunction, " strPrevGetDatetime = [" + copied.prevDate + "]");
  if (status != 0) {
    writeFuncLog(com::kLogError, kFunction, "  isCollectedGuestOsLogfile() error!!");
    return status;
  }
  const std::string guestDir = guestWorkDir(host.guid, guestGuid);
  if (collected) {
    writeFuncLog(com::kLogDebug, kFunction, " blnIsCollected = [true]");
    // A new date D gives the pattern "*_D.zip", which matches the copied archive.
    const std::string wildcard = "*_" + copied.newDate + ".zip";
    const std::string command = "del /F /S /Q " + guestDir + "\\" + wildcard + " >nul 2>&1";
    writeFuncLog(com::kLogDebug, kFunction, " strCmd = [" + command + "]");
    std::size_t deleted = 0;
    // A failed deletion only warns, and the function still returns kCopyCollectedBefore.
    if (const int deletion = com::deleteMatchingFiles(guestDir, wildcard, deleted)) {
      writeFuncLog(com::kLogWarn, kFunction,
                   " zip file in temp-hostGuid-guestGuid folder deletion was failed.(" + command +
                       ") status=" + std::to_string(deletion));
    }
    return kCopyCollectedBefore;
  }
  // A nonzero status from renameLogFile is returned as it is.
  if (const int renamed = renameLogFile(host.guid, guestGuid, gModGuid, newFile)) return renamed;
  const std::string wildcard = collectedArchivePrefix(gModGuid, guestGuid) + "*.zip";
  // This text is only logged, and moveMatchingFiles performs the move.
  const std::string command =
      "cmd.exe /C move /Y " + guestDir + "\\\\" + wildcard + "  " + hostWorkDir(host.guid) + "\\ >nul 2>&1";
  writeFuncLog(com::kLogDebug, kFunction, " strCmd = [" + command + "]");
  // cmd's move fails with 1 whatever the cause; the system's code (2, 5, 32)
  // would read as a skip to the caller and keep the guest in the phase.
  if (moveMatchingFiles(guestDir, wildcard, hostWorkDir(host.guid)) != 0) {
    writeFuncLog(com::kLogError, kFunction, "  pipeCommandProcess() error!! strCmd: " + command);
    return 1;
  }
  return 0;
}

// A deletion of one marker in temp\<host> (and, as "del /S" reaches, below).
void deleteMarker(const std::string& hostGuid, const std::string& name) {
  const char* const kFunction = "getGuestOsLogFile";
  // The command text is built for the log only. deleteMatchingFiles deletes using the name as its
  // pattern.
  const std::string command = "cmd.exe /C del /F /S /Q " + hostWorkDir(hostGuid) + "\\" + name + " >nul 2>&1";
  writeFuncLog(com::kLogDebug, kFunction, " strCmd = [" + command + "]");
  std::size_t deleted = 0;
  // A failure is logged and the caller carries on.
  if (com::deleteMatchingFiles(hostWorkDir(hostGuid), name, deleted) != 0) {
    writeFuncLog(com::kLogError, kFunction, "  pipeCommandProcess() error!! strCmd: " + command);
  }
}

}  // namespace

int rmtCopyFile(const com::ComponentInfo& host, const std::string& guestGuid, const std::string& installPath,
                const nlohmann::json& entry, CopiedArchive& copied) {
  const char* const kFunction = "rmtCopyFile";
  writeFuncLog(com::kLogTrace, kFunction, hostLine(host, " start."));
  writeFuncLog(com::kLogDebug, kFunction, threadIdText() + " gModGuid = " + gModGuid);
  // A folder that cannot be made returns 1 without writing the failed marker, unlike the later
  // failures.
  if (makeDir(hostWorkDir(host.guid)) != 0 || makeDir(guestWorkDir(host.guid, guestGuid)) != 0) return 1;
  delTempLog(host.guid, guestGuid);
  int status = copyIntoTemp(host, guestGuid, installPath, entry);
  if (status == 0) {
    status = bookCopiedArchive(host, guestGuid, copied);
    // kCopyCollectedBefore returns at once, skipping the clean-up and the end line.
    if (status == kCopyCollectedBefore) return status;
  }
  // On failure the guest's temp files are cleared and the failed marker is written. Then 1, or the
  // helper's own code, is returned.
  if (status != 0) {
    delTempLog(host.guid, guestGuid);
    makeUncollectGuestOsLogfile(host, guestGuid);
  }
  writeFuncLog(com::kLogTrace, kFunction, hostLine(host, " end."));
  return status;
}

int getGuestOsLogFile(const com::ComponentInfo& host, const std::string& guestGuid, const std::string& installPath,
                      const nlohmann::json& entry) {
  const char* const kFunction = "getGuestOsLogFile";
  writeFuncLog(com::kLogTrace, kFunction, hostLine(host, " start."));
  CopiedArchive copied;
  const int copiedStatus = rmtCopyFile(host, guestGuid, installPath, entry, copied);
  // Only 1 is an error. Any other nonzero status, such as kCopyCollectedBefore, is a skip logged
  // at INFO and returned.
  if (copiedStatus == 1) {
    writeFuncLog(com::kLogError, kFunction, "  rmtCopyFile() error!!");
    return 1;
  }
  if (copiedStatus != 0) {
    writeFuncLog(com::kLogInfo, kFunction, "  rmtCopyFile() next proc skip!!");
    return copiedStatus;
  }
  // The curr path is relative, so it resolves against the process's working directory.
  const std::string currDir = "curr\\" + host.guid;
  if (makeDir(currDir) != 0) {
    makeUncollectGuestOsLogfile(host, guestGuid);
    return 1;
  }
  const std::string wildcard = collectedArchivePrefix(gModGuid, guestGuid) + "*.zip";
  const std::string command = "move /Y " + hostWorkDir(host.guid) + "\\" + wildcard + "  " + currDir + "\\ >nul 2>&1";
  if (const int moved = moveMatchingFiles(hostWorkDir(host.guid), wildcard, currDir)) {
    writeFuncLog(com::kLogError, kFunction,
                 "Move report file to curr folder was failed.(" + command + ") status=" + std::to_string(moved));
    makeUncollectGuestOsLogfile(host, guestGuid);
    return 1;
  }
  // Booked only now that the archive is in curr: a failed move above keeps
  // the failed marker, and the next run fetches the archive again.
  deleteMarker(host.guid, dateMarkerName(guestGuid, copied.prevDate));
  // The new date is saved after the previous date's marker is deleted and before the failed marker
  // is removed.
  savePrevCollectLogfileDate(host, guestGuid, copied.newDate);
  deleteMarker(host.guid, failedMarkerName(guestGuid));
  writeFuncLog(com::kLogTrace, kFunction, hostLine(host, " end."));
  return 0;
}

}  // namespace watch_ps
