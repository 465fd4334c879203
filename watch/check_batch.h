#pragma once
// The installation's check batch, run once per managed target after an
// hourly worker's last round, while the run's results are still in temp.
#include <string>
#include <vector>

#include "common/rest_records.h"
#include "plat/process.h"

namespace watch {

constexpr const char* kCheckBatch = "watch_check_log.BAT";

// The target's type word ("ESXi", "BMC", "iLO"), or nullptr for a group that
// gets no check batch.
const char* targetTypeWord(int group);
// "watch_check_log.BAT" ipAddr type startTime guid powerState.
plat::Command checkBatchCommand(const com::ComponentInfo& target, const std::string& type,
                                const std::string& startTime, const std::string& powerState);

// Runs the check batch for every managed target; the result is not used.
int checkLogFiles(const std::vector<com::ComponentInfo>& components, const std::string& startTime);

}  // namespace watch
