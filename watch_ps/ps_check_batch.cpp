/*
 * Builds and runs the installation's check batch for each collected host of the OS group: in a
 * DAILY run once per authenticated guest found for that host, otherwise once per host. runCheck
 * runs a command, waits for it and logs the outcome; checkGuests and checkPsLogFiles keep the last
 * non-zero status. DAILY commands carry gModGuid, so generateCollectProgGuid must have set it
 * first.
 */
#include "watch_ps/ps_check_batch.h"

#include "common/command_runner.h"
#include "common/host_power.h"
#include "common/log.h"
#include "watch_ps/prog_identity.h"
#include "watch_ps/ps_args.h"

namespace watch_ps {

namespace {

constexpr const char* kHostType = "ESXi_PCLI";
constexpr const char* kGuestType = "ESXi_GUEST";

// shown serves only the log lines; the command's status is returned unchanged.
int runCheck(const plat::Command& command, const std::string& shown) {
  const int status = com::execSystemCommandAndWait(command, shown);
  if (status != 0) {
    com::writeLog(com::kLogError, "Log check process was failed.(" + shown + ") status=" + std::to_string(status));
  } else {
    com::writeLog(com::kLogTrace, "Log check process completed.(" + shown + ")");
  }
  return status;
}

// One run per authenticated guest of the host; the status of the last failed run, else 0.
int checkGuests(const com::ComponentInfo& host, const std::string& startTime, const nlohmann::json& doc,
                const EsxiVmListTable& table) {
  std::vector<AuthenticatedGuest> guests;
  // result starts as getAuthenticatedGuests' own status, so a failed lookup is returned even when
  // no guest is run.
  int result = getAuthenticatedGuests(host.ipAddr, guests, doc, table);
  if (guests.empty()) {
    com::writeLog(com::kLogTrace, "No powered-on guests found for host " + host.ipAddr + ". Skipping log check.");
    return result;
  }
  com::writeLog(com::kLogTrace,
                "Host " + host.ipAddr + " has " + std::to_string(guests.size()) + " authenticated guests:");
  for (std::size_t i = 0; i < guests.size(); ++i) {
    com::writeLog(com::kLogDebug, "  Authenticated Guest[" + std::to_string(i) + "] GUID: " + guests[i].guestGuid +
                                      " IP: [" + guests[i].ipAddress + "]");
    const plat::Command command = dailyCheckCommand(host, startTime, guests[i]);
    const int status = runCheck(command, plat::windowsCommandLine(command));
    // The last failure wins: statuses 2 then 5 give 5, and a later success does not reset it to 0.
    if (status != 0) result = status;
  }
  return result;
}

}  // namespace

plat::Command dailyCheckCommand(const com::ComponentInfo& host, const std::string& startTime,
                                const AuthenticatedGuest& guest) {
  return plat::Command{kCheckBatch,
                       {host.ipAddr, kGuestType, startTime, host.guid, com::kPowerStateUnknown, gModGuid,
                        guest.guestGuid, guest.ipAddress}};
}

plat::Command weeklyCheckCommand(const com::ComponentInfo& host, const std::string& startTime) {
  return plat::Command{kCheckBatch, {host.ipAddr, kHostType, startTime, host.guid, com::kPowerStateUnknown}};
}

std::string weeklyCheckShown(const plat::Command& command) { return plat::windowsCommandLine(command) + " "; }

int checkPsLogFiles(const std::vector<com::ComponentInfo>& components, const std::string& startTime, int runMode,
                    const nlohmann::json& doc, const EsxiVmListTable& table) {
  com::writeLog(com::kLogTrace, "checkPsLogFiles start.");
  int result = 0;
  for (const com::ComponentInfo& host : components) {
    // Records outside kGroupOs and those with isAuthenticated 0 get no batch run.
    if (host.group != com::kGroupOs || host.isAuthenticated == 0) continue;
    int status = 0;
    // Any mode other than kRunModeDaily takes the per-host path.
    if (runMode == kRunModeDaily) {
      status = checkGuests(host, startTime, doc, table);
    } else {
      const plat::Command command = weeklyCheckCommand(host, startTime);
      status = runCheck(command, weeklyCheckShown(command));
    }
    // A host's failure is kept, and a later failing host overwrites it.
    if (status != 0) result = status;
  }
  return result;
}

}  // namespace watch_ps
