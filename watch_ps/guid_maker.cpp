/*
 * Makes no identity on any call: it empties guid, writes an ERROR line and returns 1.
 */
#include "watch_ps/guid_maker.h"

#include "common/log.h"
#include "watch_ps/func_log.h"

namespace watch_ps {

int createProgramGuid(std::string& guid) {
  guid.clear();
  writeFuncLog(com::kLogError, "createProgramGuid", "  no identity created.");
  return 1;
}

}  // namespace watch_ps
