#include "rest_client/stale_staging.h"

#include <vector>

#include "plat/fs.h"

namespace rest {

namespace {

constexpr const char* kResultSuffix = "_esxi.log";

}  // namespace

bool isStagedResultName(const std::string& name) {
  const std::string suffix = kResultSuffix;
  std::string target;
  return plat::stagedTargetName(name, target) && target.size() >= suffix.size() &&
         target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int removeStaleStagedResults(int64_t nowNs) {
  std::vector<plat::DirEntry> entries;
  if (plat::listDirectory(plat::kStagingFolder, entries) != 0) return 0;
  int removed = 0;
  for (const plat::DirEntry& entry : entries) {
    if (entry.isDirectory || !isStagedResultName(entry.name)) continue;
    // A time in the future (a clock set back) is no age at all.
    if (nowNs - entry.mtimeNs <= kStaleStagingAgeNs) continue;
    if (plat::removeFile(std::string(plat::kStagingFolder) + "\\" + entry.name) == 0) ++removed;
  }
  return removed;
}

}  // namespace rest
