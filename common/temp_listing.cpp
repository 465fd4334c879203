#include "common/temp_listing.h"

#include "common/log.h"
#include "common/prune.h"
#include "plat/errors.h"
#include "plat/fs.h"

namespace com {

int listTempSubdirs(std::vector<std::string>& names) {
  const std::string pattern = std::string(kTempDir) + "\\*";
  // The shared listing reads a missing directory as an empty one; the
  // directory search itself fails with "path not found" there.
  if (!plat::isDirectory(kTempDir)) {
    writeLog(kLogError, "getAllsubDir() " + pattern + " FindFirstFile abnormal ended. Error code=" +
                            std::to_string(plat::kErrorPathNotFound));
    return plat::kErrorPathNotFound;
  }
  return getAllsubDir(pattern, names);
}

}  // namespace com
