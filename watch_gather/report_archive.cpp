#include "watch_gather/report_archive.h"

#include <cstddef>
#include <vector>

#include "common/log.h"
#include "common/prune.h"
#include "common/wildcard.h"
#include "plat/errors.h"
#include "plat/fs.h"
#include "watch_gather/archive_words.h"

namespace gather {

namespace {

std::string reportFolder(const std::string& underscored) { return "report\\" + underscored; }

// As the C runtime's access test: only a path that is not there counts as
// missing; any other answer (no permission, ...) counts as present.
bool isMissingPath(const std::string& path) {
  plat::DirEntry info;
  const int status = plat::statPath(path, info);
  // Any other stat failure, such as access denied, counts the path as present, and a later listing
  // or move reports it.
  return status == plat::kErrorFileNotFound || status == plat::kErrorPathNotFound;
}

// The archives of the folder itself, in listing order. 0 or the read's code.
int listArchives(const std::string& folder, std::vector<std::string>& names) {
  std::vector<plat::DirEntry> entries;
  const int status = plat::listDirectory(folder, entries);
  if (status != 0) return status;
  for (const plat::DirEntry& entry : entries) {
    // Only files directly in folder that match kReportArchivePattern are kept; subdirectories are
    // skipped.
    if (!entry.isDirectory && com::matchWildcard(kReportArchivePattern, entry.name)) names.push_back(entry.name);
  }
  return 0;
}

// Moves every archive; true only when there was at least one and all moved.
bool moveArchives(const std::string& folder, const std::string& rawFolder) {
  std::vector<std::string> names;
  // An empty folder or a failed listing both return false, so the caller logs a move failure even
  // when there was nothing to move.
  if (listArchives(folder, names) != 0 || names.empty()) return false;
  bool allMoved = true;
  for (const std::string& name : names) {
    const int status = plat::moveFile(folder + "\\" + name, rawFolder + "\\" + name);
    // A failed move is logged and the loop goes on, so the remaining archives still move.
    if (status != 0) {
      com::writeLog(com::kLogWarn, "moveReportToRawdata() " + name + " could not be moved. Error code=" +
                                       std::to_string(status));
      allMoved = false;
    }
  }
  return allMoved;
}

}  // namespace

std::string moveCommandText(const std::string& underscored, const std::string& guid) {
  return "move report\\" + underscored + "\\" + kReportArchivePattern + " rawdata\\" + guid + "\\ >nul 2>&1";
}

std::string deleteCommandText(const std::string& underscored) {
  return "del /F /S /Q report\\" + underscored + "\\*.* >nul 2>&1";
}

std::string findGuidFileinReportDir(const std::string& underscored) {
  const std::string folder = reportFolder(underscored);
  std::vector<plat::DirEntry> entries;
  const int status = plat::listDirectory(folder, entries);
  if (status != 0) {
    com::writeLog(com::kLogError, "findGuidFileinReportDir() " + folder + "\\*.guid FindFirstFile abnormal ended. Error code=" +
                                      std::to_string(status));
    return "";
  }
  for (const plat::DirEntry& entry : entries) {
    // The first .guid match in listing order decides. If it is a directory, the result is "" and
    // later matches are not looked at.
    if (!com::matchWildcard("*.guid", entry.name)) continue;
    if (entry.isDirectory) return "";
    // The name without its last extension: "abc.guid" gives "abc".
    return entry.name.substr(0, entry.name.rfind('.'));
  }
  return "";
}

int moveReportToRawdata(const std::string& ipAddr, const std::string& guid) {
  const std::string underscored = underscoredAddress(ipAddr);
  if (!acceptArchiveWord("moveReportToRawdata", "the address", underscored)) return 1;
  const std::string folder = reportFolder(underscored);
  // No report folder means nothing to move, which counts as success.
  if (isMissingPath(folder)) return 0;
  // The guid file names the component that the archives belong to; the
  // management server's guid stands in when there is none.
  std::string rawGuid = findGuidFileinReportDir(underscored);
  // guidSource is chosen before the fallback, so a refusal line names where the word came from.
  const char* const guidSource = rawGuid.empty() ? "the guid" : "the guid file's name";
  if (rawGuid.empty()) rawGuid = guid;
  if (!acceptArchiveWord("moveReportToRawdata", guidSource, rawGuid)) return 1;
  const std::string rawFolder = "rawdata\\" + rawGuid;
  // makeDirectory's status is not checked; a folder that could not be made shows up as failed
  // moves.
  if (isMissingPath(rawFolder)) plat::makeDirectory(rawFolder);
  if (!moveArchives(folder, rawFolder)) {
    com::writeLog(com::kLogError, "Move report file to rawdata folder was failed.(" +
                                      moveCommandText(underscored, rawGuid) + ") status=1");
    return 1;
  }
  return 0;
}

int deleteReportFiles(const std::string& ipAddr) {
  const std::string underscored = underscoredAddress(ipAddr);
  if (!acceptArchiveWord("deleteReportFiles", "the address", underscored)) return 1;
  const std::string folder = reportFolder(underscored);
  if (isMissingPath(folder)) return 0;
  std::vector<std::string> remaining;
  int status = listArchives(folder, remaining);
  // Deletion is stopped while archives remain, so archives whose move failed are not deleted along
  // with the rest.
  if (status == 0 && !remaining.empty()) {
    com::writeLog(com::kLogError, "All file in report folder deletion was stopped: " +
                                      std::to_string(remaining.size()) +
                                      " archive(s) were not moved to rawdata and stay in " + folder + ". status=1");
    return 1;
  }
  if (status == 0) {
    std::size_t deleted = 0;
    // This runs only after a clean listing. A listing error skips the delete, and its status is
    // logged and returned below.
    status = com::deleteMatchingFiles(folder, "*.*", deleted);
  }
  if (status != 0) {
    com::writeLog(com::kLogError, "All file in report folder deletion was failed.(" + deleteCommandText(underscored) +
                                      ") status=" + std::to_string(status));
  }
  return status;
}

}  // namespace gather
