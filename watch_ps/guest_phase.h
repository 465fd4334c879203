#pragma once
// The guest phase of a DAILY run for one ESXi host: with the local WinRM
// service running, every powered-on Windows guest of the host's VM list that
// has a credential entry is asked for its consent and install path, any
// archive an earlier run failed to fetch is fetched, a new archive is
// gathered in the guest and copied into curr\<host guid>. An install path
// the console's code page could not show (unshown_answer.h) marks the guest
// failed and leaves it.
#include <nlohmann/json.hpp>

#include "common/rest_records.h"
#include "watch_ps/vm_list.h"

namespace watch_ps {

// authInfo is the whole credential document; startTime is not used (a guest
// archive carries the date part its guest gave it). 1 when the local WinRM
// service cannot be made to run (no guest touched); else 0, whatever became
// of the single guests (the run log, the marker files and curr tell). A host
// missing from the table (or a table that cannot be locked) gets a WARN line.
int collectLogPowerShell(const com::ComponentInfo& host, const char* startTime, const nlohmann::json& authInfo,
                         const EsxiVmListTable& table = vctEsxiVmlist);

}  // namespace watch_ps
