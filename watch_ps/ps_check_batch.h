#pragma once
// The installation's check batch at the end of a QARO_WATCH_PS run: once per
// collected host in a WEEKLY run, once per authenticated guest in a DAILY run.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/rest_records.h"
#include "plat/process.h"
#include "watch_ps/vm_list.h"

namespace watch_ps {

constexpr const char* kCheckBatch = "watch_check_log.BAT";

// "watch_check_log.BAT" ipAddr "ESXi_PCLI" startTime guid "Unknown": the
// sixth word, the program identity, is empty in a WEEKLY run and is not
// passed, so the batch sees it empty.
plat::Command weeklyCheckCommand(const com::ComponentInfo& host, const std::string& startTime);
// The command line as the run log shows it, with the empty sixth word's
// blank: "... Unknown ".
std::string weeklyCheckShown(const plat::Command& command);

// "watch_check_log.BAT" ipAddr "ESXi_GUEST" startTime guid "Unknown"
// gModGuid guestGuid ipAddress: one authenticated guest of a DAILY run.
plat::Command dailyCheckCommand(const com::ComponentInfo& host, const std::string& startTime,
                                const AuthenticatedGuest& guest);

// Runs the batch for every record of group 1 that is collected: in a WEEKLY
// run once per host, in a DAILY run once per guest of the host that
// getAuthenticatedGuests finds in table with a credential entry in doc. 0
// when every run ended with 0, else the status of a failed one; the run does
// not use it.
int checkPsLogFiles(const std::vector<com::ComponentInfo>& components, const std::string& startTime, int runMode,
                    const nlohmann::json& doc, const EsxiVmListTable& table = vctEsxiVmlist);

}  // namespace watch_ps
