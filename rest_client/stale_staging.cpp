#include "rest_client/stale_staging.h"

#include <vector>

#include "plat/fs.h"
#include "plat/process.h"

namespace rest {

namespace {

constexpr const char* kResultSuffix = "_esxi.log";

bool readStagedResultName(const std::string& name, unsigned long& writerId) {
  const std::string suffix = kResultSuffix;
  std::string target;
  return plat::stagedTargetName(name, target, writerId) && target.size() >= suffix.size() &&
         target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool isStagedResultName(const std::string& name) {
  unsigned long writerId = 0;
  return readStagedResultName(name, writerId);
}

int removeStaleStagedResults(int64_t nowNs) {
  std::vector<plat::DirEntry> entries;
  if (plat::listDirectory(plat::kStagingFolder, entries) != 0) return 0;
  int removed = 0;
  for (const plat::DirEntry& entry : entries) {
    unsigned long writerId = 0;
    if (entry.isDirectory || !readStagedResultName(entry.name, writerId)) continue;
    // A time in the future (a clock set back) is no age at all.
    if (nowNs - entry.mtimeNs <= kStaleStagingAgeNs) continue;
    // Old by the clock, yet its writer may be about to rename it: the clock
    // can have been stepped forward while it wrote.
    if (plat::isProcessRunning(writerId)) continue;
    if (plat::removeFile(std::string(plat::kStagingFolder) + "\\" + entry.name) == 0) ++removed;
  }
  return removed;
}

}  // namespace rest
