#pragma once
// The settings check of every listed record, on the main thread, before the
// logout: it decides which records are ESXi hosts (group 1).
#include <vector>

#include "common/rest_records.h"

namespace watch_ps {

// Runs the management settings check of each record in turn, each under its
// address's semaphore; a record whose check fails keeps group 0. Returns 0.
int checkEsxiManage(std::vector<com::ComponentInfo>& components);

}  // namespace watch_ps
