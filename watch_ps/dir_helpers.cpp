/*
 * Tests whether a path is a directory and makes one directory level when it is missing, logging
 * each step.
 */
#include "watch_ps/dir_helpers.h"

#include "common/log.h"
#include "plat/fs.h"
#include "watch_ps/func_log.h"

namespace watch_ps {

int isDirExist(const std::string& path) {
  writeFuncLog(com::kLogTrace, "isDirExist", " path = " + path);
  plat::DirEntry info;
  // Any stat failure maps to -1, whatever its cause.
  const int rc = plat::statPath(path, info) == 0 ? 0 : -1;
  writeFuncLog(com::kLogDebug, "isDirExist", " _stat(). path = " + path + " rc = " + std::to_string(rc) + ".");
  if (rc != 0) return rc;
  return info.isDirectory ? 0 : 1;
}

int makeDir(const std::string& path) {
  writeFuncLog(com::kLogTrace, "makeDir", " path = " + path);
  // When the path exists but is not a directory, the check returns 1, and creation is still
  // attempted; plat::makeDirectory's result then decides.
  const int exists = isDirExist(path);
  if (exists == 0) return 0;
  writeFuncLog(com::kLogDebug, "makeDir", " _mkdir(). rc = " + std::to_string(exists) + ".");
  const int error = plat::makeDirectory(path);
  if (error == 0) return 0;
  writeFuncLog(com::kLogError, "makeDir", " _mkdir faild. errno = " + std::to_string(error) + ".");
  return -1;
}

}  // namespace watch_ps
