#pragma once
// The names in one folder that match a file-name wildcard, as the guest
// phase lists its archives and marker files.
#include <string>
#include <vector>

namespace watch_ps {

// Appends to names (emptied first) every plain file of directory (written
// with its trailing '\\') whose name matches pattern ("*" when empty), by
// the Windows wildcard rules (letters without regard to case), in name
// order: every listing gives the same "first" name, whatever order the file
// system keeps. True when listed, the list possibly empty; false, with a
// WARN line naming the system's code (3 for a missing folder), when the
// folder cannot be listed.
bool getLogFileList(const std::string& directory, const std::string& pattern, std::vector<std::string>& names);

}  // namespace watch_ps
