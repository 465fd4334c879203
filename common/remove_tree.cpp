#include "common/remove_tree.h"

#include <vector>

#include "plat/fs.h"

namespace com {

int removeDirectoryTree(const std::string& dir) {
  std::vector<plat::DirEntry> entries;
  int status = plat::listDirectory(dir, entries);
  if (status != 0) return status;
  for (const plat::DirEntry& entry : entries) {
    const std::string path = dir + "\\" + entry.name;
    // The listing shows a link to a directory as a link, never as a
    // directory, so the walk cannot leave the tree.
    const int result = entry.isDirectory ? removeDirectoryTree(path) : plat::removeFile(path);
    if (status == 0) status = result;
  }
  return status != 0 ? status : plat::removeDirectory(dir);
}

}  // namespace com
