#include "rest_client/stale_staging.h"

#include <vector>

#include "plat/fs.h"

namespace rest {

namespace {

// The whole-file writer's staging folder and the parts of its staged names.
constexpr const char* kStagingFolder = ".staging";
constexpr const char* kStagedPrefix = ".qaro-";
constexpr const char* kResultSuffix = "_esxi.log";

bool startsWith(const std::string& text, size_t at, const std::string& part) {
  return text.compare(at, part.size(), part) == 0;
}

// Moves `at` past one or more digits and the dash after them.
bool skipNumberAndDash(const std::string& text, size_t& at) {
  const size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at == start || at >= text.size() || text[at] != '-') return false;
  ++at;
  return true;
}

}  // namespace

bool isStagedResultName(const std::string& name) {
  const std::string prefix = kStagedPrefix;
  const std::string suffix = kResultSuffix;
  if (!startsWith(name, 0, prefix)) return false;
  size_t at = prefix.size();
  if (!skipNumberAndDash(name, at) || !skipNumberAndDash(name, at)) return false;
  return name.size() >= at + suffix.size() && startsWith(name, name.size() - suffix.size(), suffix);
}

int removeStaleStagedResults(int64_t nowNs) {
  std::vector<plat::DirEntry> entries;
  if (plat::listDirectory(kStagingFolder, entries) != 0) return 0;
  int removed = 0;
  for (const plat::DirEntry& entry : entries) {
    if (entry.isDirectory || !isStagedResultName(entry.name)) continue;
    // A time in the future (a clock set back) is no age at all.
    if (nowNs - entry.mtimeNs <= kStaleStagingAgeNs) continue;
    if (plat::removeFile(std::string(kStagingFolder) + "\\" + entry.name) == 0) ++removed;
  }
  return removed;
}

}  // namespace rest
