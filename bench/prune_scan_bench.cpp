// One measuring pass of the curr pruning over the tree in the working
// directory: the subdirectory listing, then the size and oldest date of the
// result files of every subdirectory, as checkCurrLogSize measures before it
// decides to delete. Prints the directories, bytes and oldest date found.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/prune.h"

int main() {
  std::vector<std::string> names;
  if (com::getAllsubDir("curr\\*", names) != 0) return 1;
  int64_t total = 0;
  std::string oldest;
  for (const std::string& name : names) {
    std::string dirOldest;
    if (com::getDirAllFileSize("curr\\" + name + "\\*.log", total, dirOldest) != 0) return 1;
    if (!dirOldest.empty() && (oldest.empty() || dirOldest < oldest)) oldest = dirOldest;
  }
  std::printf("%zu directories, %lld bytes, oldest %s\n", names.size(), static_cast<long long>(total),
              oldest.c_str());
  return 0;
}
