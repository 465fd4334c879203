#pragma once
// The local file work of the guest copy-back, by file-system calls where the
// system runs "del /F /S /Q" and "move /Y": no command interpreter reads a
// name, and the log lines show the system's commands.
#include <string>

namespace watch_ps {

// Moves every plain file of fromDir matching the wildcard (letters without
// regard to case) into toDir, replacing a file of the same name there. 0
// when at least one file moved and none failed; 2 when nothing matched; else
// the system's code of the first move or listing that failed.
int moveMatchingFiles(const std::string& fromDir, const std::string& wildcard, const std::string& toDir);

// Clears the guest's work folder temp\<host>\<guest> of every file, then
// takes every archive (*.zip) out of temp\<host> and all folders below it.
// Nothing happens without a host guid, or for a guid that is not one word
// of a name (so no value can reach outside temp\<host>); without a guest
// guid only the archives go. Failures are WARN lines; returns 0.
int delTempLog(const std::string& hostGuid, const std::string& guestGuid);

}  // namespace watch_ps
