/*
 * Ends an oldest-first delete loop once a pass removes nothing, logging the tree and date as a
 * warning.
 */
#include "common/prune_guard.h"

#include "common/log.h"

namespace com {

bool passDeletedNothing(const std::string& treeName, const std::string& date, std::size_t deletedCount) {
  // Any deletion lets the loop go on.
  if (deletedCount != 0) return false;
  writeLog(kLogWarn, "No file of date " + date + " could be deleted in " + treeName +
                         " directory. exit file delete loop.");
  return true;
}

}  // namespace com
