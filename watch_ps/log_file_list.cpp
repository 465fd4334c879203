/*
 * Lists one folder through the platform layer, keeps the plain files whose names match the
 * wildcard, and sorts them by name.
 */
#include "watch_ps/log_file_list.h"

#include <algorithm>

#include "common/log.h"
#include "common/wildcard.h"
#include "plat/fs.h"
#include "watch_ps/func_log.h"

namespace watch_ps {

bool getLogFileList(const std::string& directory, const std::string& pattern, std::vector<std::string>& names) {
  const char* const kFunction = "getLogFileList";
  writeStartLog(kFunction);
  names.clear();
  // An empty pattern becomes "*", so every plain file of the folder matches.
  const std::string wildcard = pattern.empty() ? "*" : pattern;
  std::vector<plat::DirEntry> entries;
  const int error = plat::listDirectory(directory, entries);
  // On a listing error names stays empty and the start line gets no end line.
  if (error != 0) {
    writeFuncLog(com::kLogWarn, kFunction, "  FindFirstFile() error.  detail status=" + std::to_string(error));
    return false;
  }
  for (const plat::DirEntry& entry : entries) {
    if (!entry.isDirectory && com::matchWildcard(wildcard, entry.name)) names.push_back(entry.name);
  }
  // As the system's search does when nothing matches: no end line.
  if (names.empty()) return true;
  // Sorting after filtering makes the first name the same on every listing.
  std::sort(names.begin(), names.end());
  writeEndLog(kFunction);
  return true;
}

}  // namespace watch_ps
