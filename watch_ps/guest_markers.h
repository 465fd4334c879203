#pragma once
// The files the guest phase leaves for its next run, directly in the host
// work folder temp\<host guid> (so the removal of the guest work folders
// leaves them), and the archive names they are made from:
//  - "<guest guid>_failed.ctrl": the last gather or copy-back of the guest
//    failed, so the next run first fetches an archive still in the guest;
//  - "<guest guid>_QARO-WATCH-LOG_<date part>.ctrl": the archive with this
//    date part was the last one collected from the guest.
// A guest archive is "QARO-WATCH-LOG_<date part>.zip" in the guest and in
// the guest work folder temp\<host guid>\<guest guid>, then
// "QARO-WATCH-LOG_<program guid>_<guest guid>_<date part>.zip" on its way to
// curr\<host guid>.
#include <string>

#include "common/rest_records.h"

namespace watch_ps {

std::string hostWorkDir(const std::string& hostGuid);                                 // "temp\<host>"
std::string guestWorkDir(const std::string& hostGuid, const std::string& guestGuid);  // "temp\<host>\<guest>"
std::string failedMarkerName(const std::string& guestGuid);
std::string dateMarkerName(const std::string& guestGuid, const std::string& datePart);
// "QARO-WATCH-LOG_<program guid>_<guest guid>_" : the start of the guest's
// collected archives.
std::string collectedArchivePrefix(const std::string& modGuid, const std::string& guestGuid);

// A date part or a guid that may name a file and stand in a wildcard: a safe
// archive word (letters, digits, '.', '-', '_'; not "." or "..") without '_',
// which separates the pieces of an archive's name.
bool isSafeNamePiece(const std::string& piece);
// The date part of a copied archive's name "QARO-WATCH-LOG_<date part>.zip"
// (any letter case, as the listing matches it): false for a name of another
// shape (a second '_', nothing before ".zip") or an unsafe date part.
bool archiveDatePart(const std::string& name, std::string& datePart);

// Creates the failed marker, or empties it. A file that cannot be made is
// not reported (the next run then fetches nothing first). Returns 0.
int makeUncollectGuestOsLogfile(const com::ComponentInfo& host, const std::string& guestGuid);
// Creates the date marker of datePart, or empties it; returns 0.
int savePrevCollectLogfileDate(const com::ComponentInfo& host, const std::string& guestGuid,
                               const std::string& datePart);

// Was the archive just copied into the guest work folder collected before?
// The first archive by name is the new one: newFileName and newDate; the
// guest's first date marker gives prevDate (left as it is without one);
// collected when the two date parts are equal. 0 when the test ran; 1 when
// a folder cannot be listed, no archive was copied, or the first archive's
// name is not one this phase can book ("  getLogFileList() file invalid!!",
// without echoing it).
int isCollectedGuestOsLogfile(const com::ComponentInfo& host, const std::string& guestGuid, bool& collected,
                              std::string& newDate, std::string& newFileName, std::string& prevDate);

// Gives the archive fileName of the guest work folder its collected name,
// never over an existing file. 0, or 1 when the name does not have the
// archive's shape or the rename fails (both files are then as they were).
int renameLogFile(const std::string& hostGuid, const std::string& guestGuid, const std::string& modGuid,
                  const std::string& fileName);

}  // namespace watch_ps
