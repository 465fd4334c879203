/*
 * Names and keeps the marker files and archive names of the guest phase; the markers are empty
 * files in temp\<host> whose names alone carry the state. isCollectedGuestOsLogfile compares the
 * copied archive's date part with the guest's date marker, and renameLogFile gives that archive
 * its collected name. Both accept only a name whose date part passes isSafeNamePiece.
 */
#include "watch_ps/guest_markers.h"

#include <fstream>
#include <vector>

#include "common/ascii_case.h"
#include "common/log.h"
#include "common/safe_word.h"
#include "plat/fs.h"
#include "watch_ps/func_log.h"
#include "watch_ps/log_file_list.h"
#include "watch_ps/text_split.h"

namespace watch_ps {

namespace {

// It is compared against an upper-cased name in archiveDatePart, so this text must stay in
// capitals for any name to match.
constexpr const char* kArchiveStart = "QARO-WATCH-LOG";
constexpr const char* kArchiveExtension = ".zip";
constexpr const char* kMarkerExtension = ".ctrl";

// Opening for writing creates the file or empties it; nothing is written.
void touchEmptyFile(const std::string& path) {
  // The temporary stream closes at the end of the statement, and a file that cannot be opened is
  // passed over without a sign.
  std::ofstream(plat::nativePath(path), std::ios::binary | std::ios::trunc);
}

// The date part of a date marker's name "<guest>_QARO-WATCH-LOG_<date>.ctrl",
// or empty when the name has no usable one.
std::string markerDatePart(const std::string& name) {
  std::vector<std::string> pieces;
  // The guest guid must hold no '_': "G1_QARO-WATCH-LOG_D7.ctrl" splits into three pieces and
  // gives "D7", while a third piece of just ".ctrl" gives nothing. The extension's text is not
  // compared here; the listing pattern selects it.
  splitByChar(name, "_", pieces);
  const std::string extension = kMarkerExtension;
  if (pieces.size() != 3 || pieces[2].size() <= extension.size()) return std::string();
  const std::string datePart = pieces[2].substr(0, pieces[2].size() - extension.size());
  // An unsafe date part yields empty, which the caller treats like having no marker.
  return isSafeNamePiece(datePart) ? datePart : std::string();
}

}  // namespace

// This is a relative path, so it resolves against the process's current folder.
std::string hostWorkDir(const std::string& hostGuid) { return "temp\\" + hostGuid; }

std::string guestWorkDir(const std::string& hostGuid, const std::string& guestGuid) {
  return hostWorkDir(hostGuid) + "\\" + guestGuid;
}

std::string failedMarkerName(const std::string& guestGuid) { return guestGuid + "_failed" + kMarkerExtension; }

std::string dateMarkerName(const std::string& guestGuid, const std::string& datePart) {
  return guestGuid + "_" + kArchiveStart + "_" + datePart + kMarkerExtension;
}

std::string collectedArchivePrefix(const std::string& modGuid, const std::string& guestGuid) {
  return std::string(kArchiveStart) + "_" + modGuid + "_" + guestGuid + "_";
}

bool isSafeNamePiece(const std::string& piece) {
  return com::isSafeArchiveWord(piece) && piece.find('_') == std::string::npos;
}

bool archiveDatePart(const std::string& name, std::string& datePart) {
  const std::string start = std::string(kArchiveStart) + "_";
  const std::string extension = kArchiveExtension;
  // The name must be longer than the 15-character start plus ".zip", so "QARO-WATCH-LOG_.zip"
  // fails. Case is ignored, so "qaro-watch-log_D7.ZIP" gives "D7".
  if (name.size() <= start.size() + extension.size()) return false;
  if (com::upperAscii(name.substr(0, start.size())) != start) return false;
  if (com::upperAscii(name.substr(name.size() - extension.size())) != com::upperAscii(extension)) return false;
  const std::string candidate = name.substr(start.size(), name.size() - start.size() - extension.size());
  // A name with a second '_', such as an already collected "QARO-WATCH-LOG_M1_G1_D7.zip", is
  // refused here.
  if (!isSafeNamePiece(candidate)) return false;
  datePart = candidate;
  return true;
}

int makeUncollectGuestOsLogfile(const com::ComponentInfo& host, const std::string& guestGuid) {
  const char* const kFunction = "makeUncollectGuestOsLogfile";
  writeStartLog(kFunction);
  const std::string name = hostWorkDir(host.guid) + "\\" + failedMarkerName(guestGuid);
  writeFuncLog(com::kLogDebug, kFunction, " strUncollectGuestOsLogfile = [" + name + "]");
  touchEmptyFile(name);
  writeEndLog(kFunction);
  return 0;
}

int savePrevCollectLogfileDate(const com::ComponentInfo& host, const std::string& guestGuid,
                               const std::string& datePart) {
  const char* const kFunction = "savePrevCollectLogfileDate";
  writeStartLog(kFunction);
  touchEmptyFile(hostWorkDir(host.guid) + "\\" + dateMarkerName(guestGuid, datePart));
  writeEndLog(kFunction);
  return 0;
}

int isCollectedGuestOsLogfile(const com::ComponentInfo& host, const std::string& guestGuid, bool& collected,
                              std::string& newDate, std::string& newFileName, std::string& prevDate) {
  const char* const kFunction = "isCollectedGuestOsLogfile";
  writeStartLog(kFunction);
  // Only collected is reset. newDate, newFileName and prevDate keep their values on a failing
  // return, and prevDate also keeps its value when no marker holds a usable date part.
  collected = false;
  const std::string guestDir = guestWorkDir(host.guid, guestGuid) + "\\";
  std::vector<std::string> names;
  if (!getLogFileList(guestDir, std::string(kArchiveStart) + "_*" + kArchiveExtension, names)) {
    writeFuncLog(com::kLogError, kFunction, "  getLogFileList() error!! logPath: " + guestDir);
    return 1;
  }
  if (names.empty()) {
    writeFuncLog(com::kLogError, kFunction, "  getLogFileList() file nothing!!");
    return 1;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    writeFuncLog(com::kLogDebug, kFunction, " fileList[" + std::to_string(i) + "] = [" + names[i] + "]");
  }
  // The guest chose the name: one that cannot be booked is refused before it
  // reaches a path or a pattern.
  std::string datePart;
  // Only the first name is tested and used; further archives in the folder are ignored.
  if (!archiveDatePart(names[0], datePart)) {
    writeFuncLog(com::kLogError, kFunction, "  getLogFileList() file invalid!!");
    return 1;
  }
  newFileName = names[0];
  newDate = datePart;
  writeFuncLog(com::kLogDebug, kFunction, " strGuestLogName = [" + newFileName + "]");

  const std::string hostDir = hostWorkDir(host.guid) + "\\";
  const std::string pattern = guestGuid + "_" + kArchiveStart + "_*" + kMarkerExtension;
  writeFuncLog(com::kLogDebug, kFunction, " logPath = [" + hostDir + "]");
  writeFuncLog(com::kLogDebug, kFunction, " searchFileNamePrev = [" + pattern + "]");
  std::vector<std::string> markers;
  if (!getLogFileList(hostDir, pattern, markers)) {
    writeFuncLog(com::kLogError, kFunction,
                 "  getLogFileList() error!! logPath: " + hostDir + " searchFileNamePrev:" + pattern);
    return 1;
  }
  // Only the first marker is read, and a first collection leaves collected false. A marker D7
  // against a new D7 sets collected, while D6 against D7 does not and leaves prevDate "D6".
  if (!markers.empty()) {
    writeFuncLog(com::kLogDebug, kFunction, " fileListPrev[0] = [" + markers[0] + "]");
    const std::string previous = markerDatePart(markers[0]);
    if (!previous.empty()) {
      prevDate = previous;
      writeFuncLog(com::kLogDebug, kFunction, " strDatetimePrev = [" + prevDate + "]");
      collected = prevDate == newDate;
    }
  }
  writeEndLog(kFunction);
  return 0;
}

int renameLogFile(const std::string& hostGuid, const std::string& guestGuid, const std::string& modGuid,
                  const std::string& fileName) {
  const char* const kFunction = "renameLogFile";
  writeStartLog(kFunction);
  const std::string folder = guestWorkDir(hostGuid, guestGuid) + "\\";
  // It starts as failure; only a successful rename sets 0.
  int result = 1;
  std::string datePart;
  if (!archiveDatePart(fileName, datePart)) {
    writeFuncLog(com::kLogWarn, kFunction, " Log File Invalid. filename : ");
  } else {
    const std::string before = folder + fileName;
    // In the same folder, "QARO-WATCH-LOG_D7.ZIP" with program M1 and guest G1 becomes
    // "QARO-WATCH-LOG_M1_G1_D7.zip". The extension is always written in lower case.
    const std::string after = folder + collectedArchivePrefix(modGuid, guestGuid) + datePart + kArchiveExtension;
    writeFuncLog(com::kLogDebug, kFunction, " Rename before filename : " + before);
    writeFuncLog(com::kLogDebug, kFunction, " Rename after  filename : " + after);
    // The move will not replace a file, so an archive already renamed to that name makes this
    // return 1 and both files stay.
    if (plat::moveFileNoReplace(before, after) == 0) {
      result = 0;
    } else {
      writeFuncLog(com::kLogError, kFunction, " Rename faild. after filename : " + after);
    }
  }
  writeEndLog(kFunction);
  return result;
}

}  // namespace watch_ps
